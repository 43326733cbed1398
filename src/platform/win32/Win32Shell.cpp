#include "platform/win32/Win32Shell.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/WideText.h"

namespace platform::win32
{

bool Win32Shell::OpenUrl(const std::string& url)
{
  // A file path or another scheme would run whatever it names.
  if (!IsOpenableUrl(url))
    return false;
  const std::wstring wide = Widen(url);
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports success as a value above 32.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace platform::win32
