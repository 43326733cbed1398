#pragma once
// Per-user folders, simple file-system checks, and the few file operations
// the download staging needs (a move that never replaces, lock files).
// Paths are UTF-8; the backend converts to the system's own form. Any thread.

#include "platform/Platform.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform
{

// The separator between path elements ("\" on Windows).
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// How a move that never replaces a file ended.
enum class MoveResult
{
  moved,
  nameTaken, // something is at the destination: it stays as it is
  failed
};

class FolderService
{
public:
  virtual ~FolderService() = default;

  // SHGetFolderPathW(CSIDL_APPDATA): the roaming application-data folder,
  // without a trailing separator; empty when it cannot be obtained.
  // (Linux: $XDG_CONFIG_HOME, else ~/.config.)
  virtual std::string AppDataFolder() = 0;
  // SHGetFolderPathW(CSIDL_DESKTOP), without a trailing separator; empty on failure.
  // (Linux: where a user finds files put on the desktop: XDG_DESKTOP_DIR of
  // user-dirs.dirs, else ~/Desktop, when that folder exists; else the XDG
  // download folder when it exists; else the home folder.)
  virtual std::string DesktopFolder() = 0;
  // GetTempPathW: the temporary folder, ending with the separator; empty on failure.
  // (Linux: $TMPDIR, else /tmp.)
  virtual std::string TempFolder() = 0;
  // The folder of the plug-in's own temporary files (the chord file and the
  // exports), which no other user can write, ending with the separator;
  // empty when none can be had. Windows' temporary folder is the user's own.
  // (Linux: see LinuxFolders.)
  virtual std::string OwnTempFolder() { return TempFolder(); }

  // CreateDirectoryW: false when it failed, also when it already exists.
  virtual bool CreateFolder(const std::string& path) = 0;
  // A folder of the plug-in's own (its settings, its browser's data) that no
  // other user can list or enter: made so, or, when one of the user's own
  // is there already, closed to others. False when there is none after the
  // call (also for a link or another user's folder, left as it is).
  // (Windows: CreateDirectoryW, an existing folder accepted; a folder in the
  // user's profile takes the profile's access, which is the user's alone.)
  virtual bool CreatePrivateFolder(const std::string& path) = 0;
  // Up to `maxBytes` bytes from the start of a regular file (through a link
  // too) into `out`. Anything else at the path is not read: a FIFO or a
  // device would hold the caller at the open or the read, so the open never
  // waits and only a regular file's bytes are taken. False when the path
  // names no regular file or it cannot be read.
  // (Windows: a path whose attributes say neither folder nor device, opened
  // with CreateFileW and read only when GetFileType says it is a disk file.)
  virtual bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out) = 0;
  // Whether something (file or folder) exists at the path / a folder does.
  virtual bool PathExists(const std::string& path) = 0;
  virtual bool FolderExists(const std::string& path) = 0;

  // Moves the file, failing on a taken name instead of replacing what is
  // there (across volumes too, by a copy that does the same).
  // (Windows: MoveFileExW with MOVEFILE_COPY_ALLOWED and without
  // MOVEFILE_REPLACE_EXISTING. Linux: renameat2 with RENAME_NOREPLACE.)
  virtual MoveResult MoveWithoutReplacing(const std::string& from, const std::string& to) = 0;
  // DeleteFileW: false when nothing was removed.
  virtual bool RemoveFile(const std::string& path) = 0;
  // A folder with all it holds (links are removed, not followed).
  virtual void RemoveTree(const std::string& path) = 0;
  // The folders right inside `path` (not links to folders), as full paths.
  virtual std::vector<std::string> SubFolders(const std::string& path) = 0;
  // Makes the lock file `path` and holds it while the returned object
  // lives; null when it cannot be made (also when one is there). A held
  // lock outlives nothing of its process: a crashed host leaves it unheld.
  // (Windows: opened without FILE_SHARE_DELETE. Linux: flock.)
  virtual std::shared_ptr<void> HoldLock(const std::string& path) = 0;
  // Removes the lock file unless someone holds it: true when none is there
  // afterwards.
  virtual bool RemoveUnheldLock(const std::string& path) = 0;
};

// The name the n-th copy of a file takes beside the first (n >= 1):
// "name (n).ext", the extension being the text from the last dot (none for a
// name that only starts with one).
std::string NumberedFileName(const std::string& fileName, int n);

// The most numbered copies of one name a file takes beside the first
// ("name (1).ext" ... "name (999).ext").
constexpr int kMaxNumberedCopies = 1000;

FolderService& Folders();
FolderService* Install(FolderService* backend);

} // namespace platform
