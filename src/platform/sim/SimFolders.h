#pragma once
// Folders on the real file system. By default the Linux user folders: the
// application data in $XDG_CONFIG_HOME (else ~/.config), the Desktop from
// XDG_DESKTOP_DIR in user-dirs.dirs (else ~/Desktop), the temporary folder
// $TMPDIR (else /tmp). Tests point each one elsewhere (sim::Simulation uses
// a private folder tree that it removes afterwards).

#include "platform/FolderService.h"

#include <optional>
#include <string>

namespace platform::sim
{

class SimFolders final : public FolderService
{
public:
  std::string AppDataFolder() override;
  std::string DesktopFolder() override;
  std::string TempFolder() override;
  bool CreateFolder(const std::string& path) override;
  bool CreatePrivateFolder(const std::string& path) override;
  bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out) override;
  bool PathExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  MoveResult MoveWithoutReplacing(const std::string& from, const std::string& to) override;
  bool RemoveFile(const std::string& path) override;
  void RemoveTree(const std::string& path) override;
  std::vector<std::string> SubFolders(const std::string& path) override;
  std::shared_ptr<void> HoldLock(const std::string& path) override;
  bool RemoveUnheldLock(const std::string& path) override;

  // --- driving --- (an empty text makes the folder unobtainable)
  void SetAppDataFolder(std::string path) { appData = std::move(path); }
  void SetDesktopFolder(std::string path) { desktop = std::move(path); }
  void SetTempFolder(std::string path) { temp = std::move(path); } // the separator is added when missing
  // Back to the user's own folders.
  void UseUserFolders();

private:
  std::optional<std::string> appData;
  std::optional<std::string> desktop;
  std::optional<std::string> temp;
};

} // namespace platform::sim
