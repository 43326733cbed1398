#pragma once
// Input state from the X server, on the window system's connection: the
// pointer, the keyboard map, the input focus and pointer grabs. Without a
// display every call fails or answers "nothing".

#include "platform/InputService.h"

namespace platform::linuxos
{

class X11WindowSystem;

class X11Input final : public InputService
{
public:
  explicit X11Input(X11WindowSystem& windowSystem) : windows(windowSystem) {}

  bool CursorPos(Point& out) override;
  // The X server applies the user's button map itself: button 1 is always the primary.
  bool PrimaryButtonDown() override;
  WindowHandle Focus() override;
  WindowHandle SetFocus(WindowHandle window) override;
  // A destroyed window loses the capture, as the server ends its grab.
  WindowHandle Capture() override;
  WindowHandle SetCapture(WindowHandle window) override;
  bool ReleaseCapture() override;
  std::int16_t KeyForCharacter(char character) override;

private:
  // The first key code whose keysym in `column` (0 plain, 1 shifted) is `keysym`; 0 if none.
  std::uint8_t KeyCodeFor(std::uint32_t keysym, int column);

  X11WindowSystem& windows;
  WindowHandle captured = nullptr;
};

} // namespace platform::linuxos
