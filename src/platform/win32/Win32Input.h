#pragma once
// Cursor, buttons, focus, capture and the keyboard layout from user32. UI thread.

#include "platform/InputService.h"

namespace platform::win32
{

class Win32Input final : public InputService
{
public:
  bool CursorPos(Point& out) override;
  // The state of the button GetSystemMetrics(SM_SWAPBUTTON) names primary.
  bool PrimaryButtonDown() override;
  WindowHandle Focus() override;
  WindowHandle SetFocus(WindowHandle window) override;
  WindowHandle Capture() override;
  WindowHandle SetCapture(WindowHandle window) override;
  bool ReleaseCapture() override;
  std::int16_t KeyForCharacter(char character) override;
};

} // namespace platform::win32
