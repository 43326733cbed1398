/*
 * Builds the names of numbered copies and hands out the installed folder backend, or one whose
 * operations fail or come back empty.
 */
#include "platform/FolderService.h"

namespace platform
{
namespace
{

// No file system: no folders are known and nothing can be created.
class InertFolderService final : public FolderService
{
public:
  std::string AppDataFolder() override { return {}; }
  std::string DesktopFolder() override { return {}; }
  std::string TempFolder() override { return {}; }
  bool CreateFolder(const std::string&) override { return false; }
  bool CreatePrivateFolder(const std::string&) override { return false; }
  bool ReadRegularFile(const std::string&, std::size_t, std::string&) override { return false; }
  bool PathExists(const std::string&) override { return false; }
  bool FolderExists(const std::string&) override { return false; }
  // Answers failed, not nameTaken, so that DownloadStaging::Settle stops at once instead of trying
  // each numbered name.
  MoveResult MoveWithoutReplacing(const std::string&, const std::string&) override { return MoveResult::failed; }
  bool RemoveFile(const std::string&) override { return false; }
  void RemoveTree(const std::string&) override {}
  std::vector<std::string> SubFolders(const std::string&) override { return {}; }
  std::shared_ptr<void> HoldLock(const std::string&) override { return nullptr; }
  bool RemoveUnheldLock(const std::string&) override { return false; }
};

ServiceSlot<FolderService> slot;

} // namespace

std::string NumberedFileName(const std::string& fileName, int n)
{
  const auto dot = fileName.rfind('.');
  // A dot at position 0 starts no extension: for n = 2, ".profile" becomes ".profile (2)", while
  // "a.tar.gz" becomes "a.tar (2).gz".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? fileName.substr(0, dot) : fileName;
  const std::string extension = hasExtension ? fileName.substr(dot) : std::string();
  return stem + " (" + std::to_string(n) + ")" + extension;
}

FolderService& Folders()
{
  // Built on the first call, which the language makes safe from several threads at once.
  static InertFolderService inert;
  return slot.Current(inert);
}

FolderService* Install(FolderService* backend)
{
  // The slot only stores the pointer: the backend must outlive its use, and the caller can
  // reinstall the returned one later.
  return slot.Install(backend);
}

} // namespace platform
