/*
 * Gives a browser environment its own locked folder for running downloads and moves finished files
 * out of it. RemoveLeft clears folders whose lock can be removed; Open then makes a fresh one and
 * passes its lock to the object, which keeps it until destruction. NextPath numbers the files
 * inside, and Settle ends each download by a move or a removal.
 */
#include "platform/DownloadStaging.h"

#include <random>

namespace platform
{
namespace
{

constexpr const char* kLockName = "lock";
constexpr std::size_t kMaxKeptExtension = 16;
constexpr int kFolderAttempts = 16;

std::string LockOf(const std::string& folder)
{
  return folder + kPathSeparator + kLockName;
}

// The last element of a path of either system's separators.
std::string NameOf(const std::string& path)
{
  // Without a separator, npos + 1 wraps to 0 and the whole path is the name.
  return path.substr(path.find_last_of("\\/") + 1);
}

} // namespace

void DownloadStaging::RemoveLeft(FolderService& files, const std::string& root)
{
  for (const std::string& found : files.SubFolders(root))
    if (files.RemoveUnheldLock(LockOf(found)))
      files.RemoveTree(found);
}

std::unique_ptr<DownloadStaging> DownloadStaging::Open(FolderService& files, const std::string& root)
{
  if (root.empty())
    return nullptr;
  // The root sits in the browser's data folder, which the browser may not
  // have made yet.
  const std::size_t cut = root.find_last_of("\\/");
  const std::string parent = cut != std::string::npos && cut > 0 ? root.substr(0, cut) : std::string();
  // An existing root passes the first call. The parent is made only when it is known and absent,
  // then the root is tried once more.
  if (!files.CreatePrivateFolder(root) && (parent.empty() || files.FolderExists(parent) ||
                                           !files.CreatePrivateFolder(parent) || !files.CreatePrivateFolder(root)))
    return nullptr;
  // Hosts that share the root make their folders at random names; the lock,
  // made only where none is, settles a clash and a sweep meanwhile.
  std::random_device device;
  std::mt19937_64 random((std::uint64_t(device()) << 32) ^ device());
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt)
  {
    const std::string candidate = root + kPathSeparator + std::to_string(random());
    // CreateFolder refuses a name already there, so a clash draws another number;
    // CreatePrivateFolder below accepts the folder and closes it to other users.
    if (!files.CreateFolder(candidate))
      continue;
    if (std::shared_ptr<void> lock = files.CreatePrivateFolder(candidate) ? files.HoldLock(LockOf(candidate)) : nullptr)
      return std::unique_ptr<DownloadStaging>(new DownloadStaging(files, candidate, std::move(lock)));
    files.RemoveTree(candidate);
  }
  return nullptr;
}

DownloadStaging::DownloadStaging(FolderService& service, std::string made, std::shared_ptr<void> held)
    : files(service), folder(std::move(made)), lock(std::move(held))
{
}

DownloadStaging::~DownloadStaging()
{
  // The lock goes first: on Windows its file is open without delete sharing, which would keep the
  // folder from being removed.
  lock.reset();
  files.RemoveTree(folder);
}

std::string DownloadStaging::NextPath(const std::string& wanted)
{
  const std::string name = NameOf(wanted);
  const std::size_t dot = name.rfind('.');
  const bool keep = dot != std::string::npos && name.size() - dot <= kMaxKeptExtension;
  return folder + kPathSeparator + std::to_string(++count) + (keep ? name.substr(dot) : std::string());
}

std::string DownloadStaging::Settle(FolderService& files, const std::string& staged, const std::string& wanted,
                                    bool completed)
{
  std::string saved;
  if (completed)
  {
    // Keeps the trailing separator: "/d/a.txt" gives "/d/", so the first copy is "/d/a (1).txt".
    const std::string besideIt = wanted.substr(0, wanted.size() - NameOf(wanted).size());
    MoveResult result = files.MoveWithoutReplacing(staged, wanted);
    if (result == MoveResult::moved)
      saved = wanted;
    // Only a taken name leads to the next number, up to 999; any other failure ends the search.
    for (int n = 1; result == MoveResult::nameTaken && n < kMaxNumberedCopies; ++n)
    {
      const std::string copy = besideIt + NumberedFileName(NameOf(wanted), n);
      if ((result = files.MoveWithoutReplacing(staged, copy)) == MoveResult::moved)
        saved = copy;
    }
  }
  files.RemoveFile(staged);
  return saved;
}

} // namespace platform
