/*
 * Asks Windows for folders and path attributes, widening paths on the way in and narrowing them on
 * the way out. A failed lookup gives an empty string, a failed check or creation gives false.
 */
#include "platform/win32/Win32Folders.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/win32/WideText.h"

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
  // Success gives the length without the terminator, so 260 still fits the 261 elements; a larger
  // value is the size needed, not a path.
  if (length == 0 || length > MAX_PATH)
    return {};
  return Narrow(std::wstring_view(path, length));
}

bool Win32Folders::CreateFolder(const std::string& path)
{
  return CreateDirectoryW(Widen(path).c_str(), nullptr) != FALSE;
}

bool Win32Folders::PathExists(const std::string& path)
{
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Folders::FolderExists(const std::string& path)
{
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  // The failure value has every bit set, so the directory test alone would accept a missing path.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace platform::win32
