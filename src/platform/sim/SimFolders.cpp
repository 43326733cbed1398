/*
 * Resolves the user folders and does file work on the real file system, with a process-wide table
 * of held locks. Each folder getter prefers the test's override, then the environment, then a
 * default under the home folder or /tmp. File system calls mostly go through an error_code, so
 * failures come back as results. HoldLock and RemoveUnheldLock share the lock table, which every
 * SimFolders object in the process uses.
 */
#include "platform/sim/SimFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

namespace platform::sim
{

namespace
{

std::string Environment(const char* name)
{
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string WithoutTrailingSeparator(std::string path)
{
  // Stops at one character so that the root "/" survives; "/home/u//" becomes "/home/u".
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string ConfigHome()
{
  const std::string xdg = Environment("XDG_CONFIG_HOME");
  // A relative value is ignored, and the lookup goes on to HOME.
  if (!xdg.empty() && xdg.front() == '/')
    return WithoutTrailingSeparator(xdg);
  const std::string home = Environment("HOME");
  return home.empty() ? std::string() : WithoutTrailingSeparator(home) + "/.config";
}

// XDG_DESKTOP_DIR="$HOME/Desktop" in user-dirs.dirs: the value, with $HOME expanded.
std::string DesktopFromUserDirs(const std::string& home)
{
  const std::string config = ConfigHome();
  if (config.empty())
    return {};
  std::ifstream file(config + "/user-dirs.dirs");
  const std::string prefix = "XDG_DESKTOP_DIR=\"";
  std::string line;
  std::string found;
  while (std::getline(file, line))
  {
    // The prefix ends in a quote itself, so a line of just those 17 characters would pass the
    // closing quote test; the length check demands at least 18.
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
      continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.rfind("$HOME", 0) == 0)
    {
      if (home.empty())
        continue;
      // Skips the five characters of $HOME: with home "/home/u", "$HOME/Bureau" gives
      // "/home/u/Bureau".
      value = home + value.substr(5);
    }
    // The loop goes on after a match, so the last usable line wins. A missing file yields no lines
    // and an empty result.
    if (!value.empty() && value.front() == '/')
      found = WithoutTrailingSeparator(value);
  }
  return found;
}

} // namespace

std::string SimFolders::AppDataFolder()
{
  if (appData)
    return *appData;
  return ConfigHome();
}

std::string SimFolders::DesktopFolder()
{
  if (desktop)
    return *desktop;
  const std::string home = WithoutTrailingSeparator(Environment("HOME"));
  const std::string fromEnvironment = Environment("XDG_DESKTOP_DIR");
  if (!fromEnvironment.empty() && fromEnvironment.front() == '/')
    return WithoutTrailingSeparator(fromEnvironment);
  if (std::string fromUserDirs = DesktopFromUserDirs(home); !fromUserDirs.empty())
    return fromUserDirs;
  return home.empty() ? std::string() : home + "/Desktop";
}

std::string SimFolders::TempFolder()
{
  // An override set to empty stays empty, while an unset or empty TMPDIR falls back to /tmp, which
  // leaves here as "/tmp/".
  std::string path = temp ? *temp : Environment("TMPDIR");
  if (!temp && path.empty())
    path = "/tmp";
  if (!path.empty() && path.back() != '/')
    path += '/';
  return path;
}

bool SimFolders::CreateFolder(const std::string& path)
{
  if (path.empty())
    return false;
  std::error_code error;
  // create_directory returns false without an error when the folder already exists, so true means
  // this call made it. The parent must exist.
  return std::filesystem::create_directory(std::filesystem::path(path), error) && !error;
}

bool SimFolders::CreatePrivateFolder(const std::string& path)
{
  if (path.empty())
    return false;
  const std::filesystem::path folder(path);
  std::error_code error;
  std::filesystem::create_directory(folder, error);
  // An existing folder is accepted here, unlike in CreateFolder. is_directory follows links, so a
  // link to a folder has to be ruled out separately.
  if (error || std::filesystem::is_symlink(folder, error) || !std::filesystem::is_directory(folder, error))
    return false;
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  return !error;
}

bool SimFolders::ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out)
{
  out.clear();
  std::error_code error;
  // Only a regular file is opened: a FIFO's open would wait for a writer.
  if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(path), error))
    return false;
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  if (!file)
    return false;
  // The buffer starts at the limit and shrinks to what was read. A longer file is cut at maxBytes
  // and still returns true; reaching the end early sets eof and fail but not bad, so a short file
  // succeeds as well.
  out.resize(maxBytes);
  file.read(out.data(), std::streamsize(maxBytes));
  out.resize(std::size_t(file.gcount()));
  return !file.bad();
}

bool SimFolders::PathExists(const std::string& path)
{
  std::error_code error;
  return !path.empty() && std::filesystem::exists(std::filesystem::path(path), error);
}

bool SimFolders::FolderExists(const std::string& path)
{
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(std::filesystem::path(path), error);
}

void SimFolders::UseUserFolders()
{
  appData.reset();
  desktop.reset();
  temp.reset();
}

} // namespace platform::sim

namespace platform::sim
{
namespace
{

// The locks held in this process: the simulation's host never crashes.
struct HeldLocks
{
  // Guards paths. Entries are compared as text, so a lock must be asked about with the same
  // spelling it was taken with.
  std::mutex lock;
  std::set<std::string> paths;
};
HeldLocks& Held()
{
  static HeldLocks held;
  return held;
}

} // namespace

// A second link fails on a taken name; the first then goes.
MoveResult SimFolders::MoveWithoutReplacing(const std::string& from, const std::string& to)
{
  std::error_code error;
  // Creating a link never overwrites, whereas a rename would replace an existing file. Both names
  // must be on one file system, otherwise the result is failed.
  std::filesystem::create_hard_link(std::filesystem::path(from), std::filesystem::path(to), error);
  if (error)
    return error == std::errc::file_exists ? MoveResult::nameTaken : MoveResult::failed;
  std::filesystem::remove(std::filesystem::path(from), error);
  return MoveResult::moved;
}

bool SimFolders::RemoveFile(const std::string& path)
{
  std::error_code error;
  return std::filesystem::remove(std::filesystem::path(path), error);
}

void SimFolders::RemoveTree(const std::string& path)
{
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(path), error);
}

std::vector<std::string> SimFolders::SubFolders(const std::string& path)
{
  std::vector<std::string> found;
  std::error_code error;
  // If the folder can't be opened, the iterator equals the end iterator and the list stays empty.
  // Links to folders are left out.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path), error))
    if (entry.is_directory(error) && !entry.is_symlink(error))
      found.push_back(entry.path().string());
  return found;
}

std::shared_ptr<void> SimFolders::HoldLock(const std::string& path)
{
  std::error_code error;
  // symlink_status looks at the name itself, so even a dangling link counts as taken; the stream
  // below would otherwise create the link's target.
  if (std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(path), error)))
    return nullptr;
  if (!std::ofstream(std::filesystem::path(path), std::ios::binary))
    return nullptr;
  std::lock_guard guard(Held().lock);
  Held().paths.insert(path);
  // The deleter runs when the last copy of the handle goes and only drops the name from the table;
  // the file stays until RemoveUnheldLock. It locks the mutex, so a handle must not be released
  // while that is held.
  return std::shared_ptr<void>(new std::string(path), [](void* held) {
    const std::string* name = static_cast<std::string*>(held);
    std::lock_guard released(Held().lock);
    Held().paths.erase(*name);
    delete name;
  });
}

bool SimFolders::RemoveUnheldLock(const std::string& path)
{
  {
    std::lock_guard guard(Held().lock);
    if (Held().paths.count(path) != 0)
      return false;
  }
  std::error_code error;
  std::filesystem::remove(std::filesystem::path(path), error);
  // A file that is already gone is no error, so this returns true for it.
  return !error;
}

} // namespace platform::sim
