/*
 * Declares a stateless file and folder backend, reached through FolderService, whose callers must
 * check each result.
 */
#pragma once
// Per-user folders from the shell and folder checks on wide paths. Any thread.

#include "platform/FolderService.h"

namespace platform::win32
{

class Win32Folders final : public FolderService
{
public:
  std::string AppDataFolder() override;
  std::string DesktopFolder() override;
  std::string TempFolder() override;
  bool CreateFolder(const std::string& path) override;
  bool CreatePrivateFolder(const std::string& path) override;
  // Success does not tell whether the file was longer than maxBytes.
  bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out) override;
  bool PathExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  MoveResult MoveWithoutReplacing(const std::string& from, const std::string& to) override;
  bool RemoveFile(const std::string& path) override;
  void RemoveTree(const std::string& path) override;
  std::vector<std::string> SubFolders(const std::string& path) override;
  // CREATE_NEW lets one caller win: null comes back if the file exists, even one left unheld. Keep
  // the pointer for as long as the lock is needed.
  std::shared_ptr<void> HoldLock(const std::string& path) override;
  bool RemoveUnheldLock(const std::string& path) override;
};

} // namespace platform::win32
