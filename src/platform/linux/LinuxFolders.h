#pragma once
// Per-user folders after the XDG base-directory and user-directory rules:
// application data in $XDG_CONFIG_HOME (else ~/.config), the Desktop from
// XDG_DESKTOP_DIR in user-dirs.dirs (else ~/Desktop) when it exists, else
// the download folder (XDG_DOWNLOAD_DIR, else ~/Downloads) when it exists,
// else the home folder; temporary files in
// $TMPDIR (else /tmp). Relative values in the environment are ignored, as
// the rules ask.

#include "platform/FolderService.h"

namespace platform::linuxos
{

class LinuxFolders final : public FolderService
{
public:
  std::string AppDataFolder() override;
  std::string DesktopFolder() override;
  std::string TempFolder() override;
  bool CreateFolder(const std::string& path) override;
  bool PathExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
};

} // namespace platform::linuxos
