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
};

ServiceSlot<FolderService> slot;

} // namespace

std::string NumberedFileName(const std::string& fileName, int n)
{
  const auto dot = fileName.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? fileName.substr(0, dot) : fileName;
  const std::string extension = hasExtension ? fileName.substr(dot) : std::string();
  return stem + " (" + std::to_string(n) + ")" + extension;
}

std::string MoveToFreeName(const std::string& from, const std::string& path, const MoveWithoutReplacing& move)
{
  const std::size_t cut = path.find_last_of("\\/");
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string name = path.substr(folder.size());
  MoveResult result = move(from, path);
  for (int n = 1; result == MoveResult::nameTaken && n < kMaxNumberedCopies; ++n)
  {
    const std::string copy = folder + NumberedFileName(name, n);
    if ((result = move(from, copy)) == MoveResult::moved)
      return copy;
  }
  return result == MoveResult::moved ? path : std::string();
}

FolderService& Folders()
{
  static InertFolderService inert;
  return slot.Current(inert);
}

FolderService* Install(FolderService* backend)
{
  return slot.Install(backend);
}

} // namespace platform
