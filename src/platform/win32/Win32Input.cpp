/*
 * Forwards input queries to user32, converting handles both ways; the global-scope calls keep
 * same-named methods from calling themselves.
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

bool Win32Input::PrimaryButtonDown()
{
  // GetAsyncKeyState reads physical buttons, so swapped buttons must be mapped here.
  const int primary = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  return (static_cast<std::uint16_t>(GetAsyncKeyState(primary)) & 0x8000u) != 0;
}

WindowHandle Win32Input::Focus()
{
  return FromHwnd(GetFocus());
}

WindowHandle Win32Input::SetFocus(WindowHandle window)
{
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

// The low byte is the virtual key, the high byte the shift state: 'A' on a US layout gives 0x0141.
// No key gives -1.
std::int16_t Win32Input::KeyForCharacter(char character)
{
  return VkKeyScanExA(character, GetKeyboardLayout(0));
}

} // namespace platform::win32
