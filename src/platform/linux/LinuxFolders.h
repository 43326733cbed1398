#pragma once
// Per-user folders after the XDG base-directory and user-directory rules:
// application data in $XDG_CONFIG_HOME (else ~/.config), the Desktop from
// XDG_DESKTOP_DIR in user-dirs.dirs (else ~/Desktop) when it exists, else
// the download folder (XDG_DOWNLOAD_DIR, else ~/Downloads) when it exists,
// else the home folder; temporary files in
// $TMPDIR (else /tmp). Relative values in the environment are ignored, as
// the rules ask.
//
// The plug-in's own temporary files go where no other user can reach them:
// $XDG_RUNTIME_DIR/LyranexusVST when the runtime folder is this user's and
// closed to others, else $TMPDIR/LyranexusVST-<uid> made with mode 0700 and
// used only when it is a real folder (not a link) of this user's that no one
// else can enter. Inside, each process has a folder named after its id and a
// lock (<pid>.lock, held while the process lives): a process's first call
// removes the folders whose lock nobody holds, left by hosts that crashed.
// When what stands at $TMPDIR/LyranexusVST-<uid> is not such a folder
// (another user's, a link, one open to others), the process makes a fresh
// folder of its own beside it with mkdtemp ($TMPDIR/LyranexusVST-<uid>-XXXXXX);
// only when that fails too is there none.

#include "platform/FolderService.h"

namespace platform::linuxos
{

class LinuxFolders final : public FolderService
{
public:
  std::string AppDataFolder() override;
  std::string DesktopFolder() override;
  std::string TempFolder() override;
  std::string OwnTempFolder() override;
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
};

// Makes the folder with mode 0700 whatever the umask, or closes one of this
// user's own that is there (not a link) to others; false when no folder of
// the user's own, closed to others, is there afterwards.
bool MakeOwnFolder(const std::string& path);

} // namespace platform::linuxos
