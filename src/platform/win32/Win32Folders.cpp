/*
 * Turns narrow path strings into wide ones for Win32 and std::filesystem calls, and narrows the
 * paths that come back. It keeps no state between calls, so each answer reflects the disk at that
 * moment. Failure shows in the return value: an empty string, false, null or a MoveResult;
 * RemoveTree alone reports nothing. HoldLock and RemoveUnheldLock work as a pair: the first
 * creates a lock file and keeps it open, the second deletes one nobody holds.
 */
#include "platform/win32/Win32Folders.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/win32/WideText.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace platform::win32
{
namespace
{

std::string ShellFolder(int csidl)
{
  wchar_t path[MAX_PATH] = {};
  // SHGFP_TYPE_CURRENT asks for the folder's present location, so one the user has moved is found
  // where it now is.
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
  // On success the length leaves out the terminator; a value above MAX_PATH is the size a larger
  // buffer would need, and the buffer then holds no usable path.
  if (length == 0 || length > MAX_PATH)
    return {};
  return Narrow(std::wstring_view(path, length));
}

// Makes one level only: a missing parent fails, and so does a folder that already exists.
bool Win32Folders::CreateFolder(const std::string& path)
{
  return CreateDirectoryW(Widen(path).c_str(), nullptr) != FALSE;
}

bool Win32Folders::CreatePrivateFolder(const std::string& path)
{
  // Creation is tried first, so a folder that already exists, or that another process makes
  // meanwhile, still counts as success.
  return CreateFolder(path) || FolderExists(path);
}

// Reads at most maxBytes from the start; a longer file is cut there and still returns true. On
// false, out is empty.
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
    // The whole limit is allocated before reading, so maxBytes is also the memory cost.
    out.resize(maxBytes);
    std::size_t got = 0;
    while (got < maxBytes)
    {
      DWORD n = 0;
      const DWORD step = DWORD(std::min<std::size_t>(maxBytes - got, 1u << 20));
      if (!ReadFile(file, out.data() + got, step, &n, nullptr))
        read = false;
      // Zero bytes mean the end of the file. With maxBytes 10 and a 4-byte file, the first read
      // gives 4, the second 0, and out shrinks to 4.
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

MoveResult Win32Folders::MoveWithoutReplacing(const std::string& from, const std::string& to)
{
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail;
  // MOVEFILE_COPY_ALLOWED lets a file cross volumes by copy and delete.
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_COPY_ALLOWED))
    return MoveResult::moved;
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MoveResult::nameTaken : MoveResult::failed;
}

bool Win32Folders::RemoveFile(const std::string& path)
{
  return DeleteFileW(Widen(path).c_str()) != FALSE;
}

void Win32Folders::RemoveTree(const std::string& path)
{
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(Widen(path)), error);
}

std::vector<std::string> Win32Folders::SubFolders(const std::string& path)
{
  std::vector<std::string> found;
  std::error_code error;
  // A folder that cannot be opened gives an empty list. Links to directories are left out, and the
  // results are full paths in no set order.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(Widen(path)), error))
    if (entry.is_directory(error) && !entry.is_symlink(error))
      found.push_back(Narrow(entry.path().wstring()));
  return found;
}

std::shared_ptr<void> Win32Folders::HoldLock(const std::string& path)
{
  // Shared for reading and writing, never for deleting: a sweep of left
  // locks cannot remove it while it is open.
  const HANDLE lock = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lock == INVALID_HANDLE_VALUE)
    return nullptr;
  // The last copy of the pointer closes the handle; the file itself stays on disk until
  // RemoveUnheldLock deletes it.
  return std::shared_ptr<void>(lock, [](void* held) { CloseHandle(held); });
}

bool Win32Folders::RemoveUnheldLock(const std::string& path)
{
  // A held lock cannot be deleted.
  if (DeleteFileW(Widen(path).c_str()))
    return true;
  const DWORD error = GetLastError();
  // A lock that is already gone counts as removed.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace platform::win32
