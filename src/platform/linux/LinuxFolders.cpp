#include "platform/linux/LinuxFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::linuxos
{
namespace
{

std::string WithoutTrailingSlashes(std::string path)
{
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// An absolute path from the environment, or empty.
std::string AbsoluteFromEnvironment(const char* name)
{
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/')
    return {};
  return WithoutTrailingSlashes(value);
}

std::string HomeFolder()
{
  std::string home = AbsoluteFromEnvironment("HOME");
  if (!home.empty())
    return home;
  // No usable HOME: the password database's entry for this user.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384u);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return WithoutTrailingSlashes(found->pw_dir);
  return {};
}

std::string ConfigHome()
{
  std::string config = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
  if (!config.empty())
    return config;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config";
}

// XDG_<NAME>_DIR="$HOME/Desktop" or ="/absolute/path" in user-dirs.dirs;
// empty when the file or the line is missing or malformed.
std::string FromUserDirs(const std::string& config, const std::string& home, const std::string& name)
{
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_" + name + "_DIR=\"";
  std::string found;
  while (std::getline(file, line))
  {
    if (line.rfind(key, 0) != 0)
      continue;
    const std::size_t end = line.find('"', key.size());
    if (end == std::string::npos)
      continue;
    std::string value = line.substr(key.size(), end - key.size());
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
      value = home.empty() ? std::string() : home + value.substr(5);
    if (!value.empty() && value[0] == '/')
      found = WithoutTrailingSlashes(value); // the last valid line wins, as in the shell
  }
  return found;
}

bool Stat(const std::string& path, struct stat& out)
{
  return !path.empty() && ::stat(path.c_str(), &out) == 0;
}

constexpr const char* kOwnFolderName = "LyranexusVST";
constexpr const char* kLockSuffix = ".lock";

// A real folder (not a link) of this user's that no one else can write or enter.
bool IsPrivateFolder(const std::string& path)
{
  struct stat info
  {};
  return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

// Makes the folder with mode 0700 unless it exists; true when what is there
// is private. Someone else's folder (or link) of that name is never used,
// nor one of the user's own left open to others: what it holds may have
// been laid there by anyone.
bool MakePrivateFolder(const std::string& path)
{
  if (::mkdir(path.c_str(), 0700) == 0)
    ::chmod(path.c_str(), 0700); // the umask may have taken the owner's own rights
  else if (errno != EEXIST)
    return false;
  return IsPrivateFolder(path);
}

// The folder under $TMPDIR (else /tmp) that holds the processes' folders
// when there is no runtime folder, without a trailing slash.
std::string SharedTempBase()
{
  std::string temp = AbsoluteFromEnvironment("TMPDIR");
  if (temp.empty() || temp == "/")
    temp = "/tmp";
  return temp + "/" + kOwnFolderName + "-" + std::to_string(::geteuid());
}

// The private folder that holds the processes' folders, without a trailing
// slash; empty when neither the runtime folder's nor the shared one is
// private.
std::string PrivateBase()
{
  const std::string runtime = AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
  if (IsPrivateFolder(runtime))
  {
    const std::string base = runtime + "/" + kOwnFolderName;
    if (MakePrivateFolder(base))
      return base;
  }
  const std::string base = SharedTempBase();
  return MakePrivateFolder(base) ? base : std::string();
}

bool AllDigits(const std::string& text)
{
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Removes the process folders whose lock no living process holds (a lock
// dies with its process, whatever way it ended), and folders without a lock.
void RemoveLeftovers(const std::string& base)
{
  std::vector<std::string> names;
  if (DIR* folder = ::opendir(base.c_str()))
  {
    while (const dirent* entry = ::readdir(folder))
      names.emplace_back(entry->d_name);
    ::closedir(folder);
  }
  std::error_code error;
  for (const std::string& name : names)
  {
    const std::size_t suffix = name.size() - std::min(name.size(), std::strlen(kLockSuffix));
    if (name.compare(suffix, std::string::npos, kLockSuffix) == 0 && AllDigits(name.substr(0, suffix)))
    {
      const std::string lock = base + "/" + name;
      const int descriptor = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (descriptor < 0)
        continue;
      if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
      {
        std::filesystem::remove_all(base + "/" + name.substr(0, suffix), error);
        ::unlink(lock.c_str());
      }
      ::close(descriptor);
    }
    else if (AllDigits(name))
    {
      struct stat info
      {};
      if (::lstat((base + "/" + name + kLockSuffix).c_str(), &info) != 0)
        std::filesystem::remove_all(base + "/" + name, error);
    }
  }
}

// Takes this process's lock for its life; false when it cannot be had.
bool HoldProcessLock(const std::string& lock)
{
  for (int attempt = 0; attempt < 8; ++attempt)
  {
    const int descriptor = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
      return false;
    struct stat held
    {};
    struct stat named
    {};
    // Another process's sweep may have removed the name between the open and
    // the lock: then the lock guards nothing and is taken again.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor, &held) == 0 &&
        ::lstat(lock.c_str(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev)
      return true; // the descriptor stays open: the lock lasts as long as the process
    ::close(descriptor);
  }
  return false;
}

} // namespace

std::string LinuxFolders::OwnTempFolder()
{
  // Once per process and base folder: the leftovers go, this process's lock
  // is taken. Never destroyed: a host may call into the module from its own
  // static objects at exit(), after this module's have gone.
  struct Made
  {
    std::mutex lock;
    std::map<std::string, std::string> folders; // by base folder
    std::map<std::string, std::string> fresh;   // by the shared folder found foreign
  };
  static Made& state = *new Made;
  std::lock_guard guard(state.lock);
  if (const std::string base = PrivateBase(); !base.empty())
  {
    auto& made = state.folders;
    if (auto found = made.find(base); found != made.end())
    {
      if (MakePrivateFolder(found->second)) // made again if removed
        return found->second + "/";
    }
    else
    {
      RemoveLeftovers(base);
      const std::string own = base + "/" + std::to_string(::getpid());
      if (HoldProcessLock(own + kLockSuffix) && MakePrivateFolder(own))
      {
        made[base] = own;
        return own + "/";
      }
    }
  }
  // Another user's folder, a link or an open folder stands in the way: a
  // fresh folder of this process's own beside it. mkdtemp makes it 0700 and
  // never takes a name that is there. Nobody else sweeps it (it has no
  // lock); the system's cleaning of the temporary folder does.
  const std::string shared = SharedTempBase();
  if (auto found = state.fresh.find(shared); found != state.fresh.end() && IsPrivateFolder(found->second))
    return found->second + "/";
  std::string fresh = shared + "-XXXXXX";
  if (::mkdtemp(fresh.data()) == nullptr || ::chmod(fresh.c_str(), 0700) != 0 || !IsPrivateFolder(fresh))
    return {};
  state.fresh[shared] = fresh;
  return fresh + "/";
}

std::string LinuxFolders::AppDataFolder()
{
  // A fresh account may have no configuration folder yet: it is made as the
  // XDG rules ask (mode 0700), so the plug-in's folder can be made inside,
  // as under Windows' application-data folder, which always exists.
  const std::string config = ConfigHome();
  if (!config.empty())
    ::mkdir(config.c_str(), 0700);
  return config;
}

std::string LinuxFolders::DesktopFolder()
{
  // Many desktops have no Desktop folder: the file then goes where the user
  // finds downloads, else home, never nowhere.
  const std::string home = HomeFolder();
  const std::string config = ConfigHome();
  const auto folder = [&](const char* name, const char* fallback) {
    std::string path = config.empty() ? std::string() : FromUserDirs(config, home, name);
    if (path.empty() && !home.empty())
      path = home + fallback;
    return path;
  };
  for (const std::string& path : {folder("DESKTOP", "/Desktop"), folder("DOWNLOAD", "/Downloads")})
    if (FolderExists(path))
      return path;
  return home;
}

std::string LinuxFolders::TempFolder()
{
  std::string temp = AbsoluteFromEnvironment("TMPDIR");
  if (temp.empty())
    temp = "/tmp";
  return temp == "/" ? temp : temp + "/";
}

bool LinuxFolders::CreateFolder(const std::string& path)
{
  return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

bool MakeOwnFolder(const std::string& path)
{
  if (path.empty() || (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST))
    return false;
  // The folder itself, never what a link there points to.
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0)
    return false;
  struct stat info
  {};
  const bool own = ::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() &&
                   ((info.st_mode & 0777) == 0700 || ::fchmod(folder, 0700) == 0);
  ::close(folder);
  return own;
}

bool LinuxFolders::CreatePrivateFolder(const std::string& path)
{
  return MakeOwnFolder(path);
}

bool LinuxFolders::ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out)
{
  out.clear();
  if (path.empty())
    return false;
  // O_NONBLOCK: the open of a FIFO would otherwise wait for a writer.
  const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0)
    return false;
  struct stat info
  {};
  bool read = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode);
  if (read)
  {
    // A regular file's reads do not wait anyway; without O_NONBLOCK no file
    // system may answer them with EAGAIN.
    if (const int flags = ::fcntl(file, F_GETFL); flags >= 0)
      ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
    out.resize(maxBytes);
    std::size_t got = 0;
    while (got < maxBytes)
    {
      const ssize_t n = ::read(file, out.data() + got, maxBytes - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        read = false;
      if (n <= 0)
        break;
      got += std::size_t(n);
    }
    out.resize(read ? got : 0);
  }
  ::close(file);
  return read;
}

bool LinuxFolders::PathExists(const std::string& path)
{
  struct stat info
  {};
  return Stat(path, info);
}

bool LinuxFolders::FolderExists(const std::string& path)
{
  struct stat info
  {};
  return Stat(path, info) && S_ISDIR(info.st_mode);
}

} // namespace platform::linuxos

namespace platform::linuxos
{

MoveResult LinuxFolders::MoveWithoutReplacing(const std::string& from, const std::string& to)
{
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return MoveResult::moved;
  if (errno == EEXIST)
    return MoveResult::nameTaken;
  if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
    return MoveResult::failed;
  // A file system without the flag: a second link fails on a taken name.
  if (errno != EXDEV && ::link(from.c_str(), to.c_str()) == 0)
  {
    ::unlink(from.c_str());
    return MoveResult::moved;
  }
  if (errno == EEXIST)
    return MoveResult::nameTaken;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return MoveResult::failed;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0)
  {
    const bool taken = errno == EEXIST;
    ::close(in);
    return taken ? MoveResult::nameTaken : MoveResult::failed;
  }
  char buffer[65536];
  bool copied = true;
  for (ssize_t got; copied && (got = ::read(in, buffer, sizeof buffer)) != 0;)
    copied = got > 0 && ::write(out, buffer, std::size_t(got)) == got;
  ::close(in);
  copied = ::close(out) == 0 && copied;
  if (!copied)
  {
    ::unlink(to.c_str());
    return MoveResult::failed;
  }
  ::unlink(from.c_str());
  return MoveResult::moved;
}

bool LinuxFolders::RemoveFile(const std::string& path)
{
  return ::unlink(path.c_str()) == 0;
}

void LinuxFolders::RemoveTree(const std::string& path)
{
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

std::vector<std::string> LinuxFolders::SubFolders(const std::string& path)
{
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error))
    if (entry.is_directory(error) && !entry.is_symlink(error))
      found.push_back(entry.path().string());
  return found;
}

std::shared_ptr<void> LinuxFolders::HoldLock(const std::string& path)
{
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0)
    return nullptr;
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
  {
    ::close(descriptor);
    ::unlink(path.c_str());
    return nullptr;
  }
  return std::shared_ptr<void>(new int(descriptor), [](void* held) {
    ::close(*static_cast<int*>(held));
    delete static_cast<int*>(held);
  });
}

bool LinuxFolders::RemoveUnheldLock(const std::string& path)
{
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0)
    return errno == ENOENT;
  // Another descriptor's lock, of this process or another, refuses this one.
  const bool unheld = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  if (unheld)
    ::unlink(path.c_str());
  ::close(descriptor);
  return unheld;
}

} // namespace platform::linuxos
