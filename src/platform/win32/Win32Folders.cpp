#include "platform/win32/Win32Folders.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/win32/WideText.h"

#include <algorithm>

namespace platform::win32
{
namespace
{

std::string ShellFolder(int csidl)
{
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
    return {};
  return Narrow(path);
}

} // namespace

std::string Win32Folders::AppDataFolder()
{
  return ShellFolder(CSIDL_APPDATA);
}

std::string Win32Folders::DesktopFolder()
{
  return ShellFolder(CSIDL_DESKTOP);
}

std::string Win32Folders::TempFolder()
{
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH)
    return {};
  return Narrow(std::wstring_view(path, length));
}

bool Win32Folders::CreateFolder(const std::string& path)
{
  return CreateDirectoryW(Widen(path).c_str(), nullptr) != FALSE;
}

bool Win32Folders::CreatePrivateFolder(const std::string& path)
{
  return CreateFolder(path) || FolderExists(path);
}

bool Win32Folders::ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out)
{
  out.clear();
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return false;
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  // A pipe or a console reached through the name would block the read.
  bool read = GetFileType(file) == FILE_TYPE_DISK;
  if (read)
  {
    out.resize(maxBytes);
    std::size_t got = 0;
    while (got < maxBytes)
    {
      DWORD n = 0;
      const DWORD step = DWORD(std::min<std::size_t>(maxBytes - got, 1u << 20));
      if (!ReadFile(file, out.data() + got, step, &n, nullptr))
        read = false;
      if (!read || n == 0)
        break;
      got += n;
    }
    out.resize(read ? got : 0);
  }
  CloseHandle(file);
  return read;
}

bool Win32Folders::PathExists(const std::string& path)
{
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Folders::FolderExists(const std::string& path)
{
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace platform::win32
