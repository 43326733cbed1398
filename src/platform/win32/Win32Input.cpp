/*
 * Forwards input queries to user32 and converts window handles both ways, keeping no state of its
 * own. Focus and capture belong to the calling thread's message queue, so these calls must run on
 * the thread that owns the windows.
 */
#include "platform/win32/Win32Input.h"

#include <windows.h>

#include "platform/win32/Win32Handles.h"

namespace platform::win32
{

bool Win32Input::CursorPos(Point& out)
{
  POINT p{};
  if (GetCursorPos(&p) == FALSE)
    return false;
  out = Point{p.x, p.y};
  return true;
}

std::int16_t Win32Input::AsyncKeyState(int virtualKey)
{
  return GetAsyncKeyState(virtualKey);
}

bool Win32Input::MouseButtonsSwapped()
{
  return GetSystemMetrics(SM_SWAPBUTTON) != 0;
}

WindowHandle Win32Input::Focus()
{
  return FromHwnd(GetFocus());
}

WindowHandle Win32Input::SetFocus(WindowHandle window)
{
  // Returns the previously focused window; null can mean failure or no earlier focus.
  return FromHwnd(::SetFocus(ToHwnd(window)));
}

WindowHandle Win32Input::Capture()
{
  return FromHwnd(GetCapture());
}

WindowHandle Win32Input::SetCapture(WindowHandle window)
{
  return FromHwnd(::SetCapture(ToHwnd(window)));
}

bool Win32Input::ReleaseCapture()
{
  return ::ReleaseCapture() != FALSE;
}

std::uint32_t Win32Input::ScanCodeForKey(std::uint32_t virtualKey)
{
  return MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
}

std::int16_t Win32Input::KeyForCharacter(char character)
{
  // The low byte is the virtual key, the high byte the shift state; -1 means the thread's layout
  // has no key for the character.
  return VkKeyScanExA(character, GetKeyboardLayout(0));
}

} // namespace platform::win32
