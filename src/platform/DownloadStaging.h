#pragma once
// Where a browser writes a download until it has ended, and how the file
// then takes its place; the same rules for every engine.
//
// Each browser environment writes its downloads into a folder of its own
// under a root of the plug-in's (its browser data). Once a download has
// finished, the file is moved to the path the owner chose without replacing
// anything there: a file the user saved meanwhile, or another download of the
// same name, keeps its name and the download takes the next free
// "name (n).ext". What an ended download leaves in the folder is removed; the
// folder goes with its environment. The folder holds a lock file while its
// environment lives: a folder whose lock nobody holds is what a host that
// ended mid-download left, and the next environment's start removes it.
//
// The file operations are the FolderService's, so the rules run unchanged on
// every backend. UI thread.

#include "platform/FolderService.h"

#include <memory>
#include <string>

namespace platform
{

class DownloadStaging
{
public:
  // Removes the folders under `root` whose lock no living environment holds.
  static void RemoveLeft(FolderService& files, const std::string& root);
  // A fresh folder of this environment's own under `root` (made when
  // missing, with its parent, closed to other users), its lock held; null
  // when none can be had.
  static std::unique_ptr<DownloadStaging> Open(FolderService& files, const std::string& root);
  // Releases the lock and removes the folder with whatever is still in it.
  ~DownloadStaging();
  DownloadStaging(const DownloadStaging&) = delete;
  DownloadStaging& operator=(const DownloadStaging&) = delete;

  const std::string& Folder() const { return folder; }
  // A path in the folder no other download of this environment uses, for
  // one the owner sends to `wanted`. The name keeps the wanted extension
  // (up to 16 characters with its dot): the system and virus scanners judge
  // a file by it while it is written.
  std::string NextPath(const std::string& wanted);

  // The end of a download the browser wrote at `staged`: a completed one is
  // moved to `wanted`, or to the first free numbered copy beside it, never
  // over a file. The path the file now has; empty when it was not saved
  // (interrupted, or it could not be moved). Nothing is left at `staged`.
  static std::string Settle(FolderService& files, const std::string& staged, const std::string& wanted, bool completed);
  std::string Settle(const std::string& staged, const std::string& wanted, bool completed)
  {
    return Settle(files, staged, wanted, completed);
  }

private:
  DownloadStaging(FolderService& files, std::string folder, std::shared_ptr<void> lock);

  FolderService& files;
  std::string folder;
  std::shared_ptr<void> lock;
  unsigned count = 0; // paths handed out
};

} // namespace platform
