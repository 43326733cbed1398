#include "platform/linux/LinuxFolders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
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

} // namespace

std::string LinuxFolders::AppDataFolder()
{
  return ConfigHome();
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
