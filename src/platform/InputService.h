#pragma once
// Input state: where the pointer is, whether the primary button is down,
// the keyboard focus, the mouse capture, and the key that types a
// character. Keys are named by their virtual-key codes. UI thread.

#include "platform/Platform.h"

#include <cstdint>

namespace platform
{

// The virtual key of the space bar.
constexpr int kVkSpace = 0x20;

class InputService
{
public:
  virtual ~InputService() = default;

  // The pointer's position in screen coordinates.
  virtual bool CursorPos(Point& out) = 0;
  // Whether the user's primary mouse button is down right now (the right
  // one where the user swapped the buttons).
  virtual bool PrimaryButtonDown() = 0;

  // The window with the keyboard focus (null: none of ours), and giving
  // the focus to a window (returns the window that had it before).
  virtual WindowHandle Focus() = 0;
  virtual WindowHandle SetFocus(WindowHandle window) = 0;
  // The window that holds the mouse, taking it for a window (returns the
  // previous holder) and letting it go. A window that goes loses both.
  virtual WindowHandle Capture() = 0;
  virtual WindowHandle SetCapture(WindowHandle window) = 0;
  virtual bool ReleaseCapture() = 0;

  // The key that types `character` on the user's keyboard layout, as
  // VkKeyScanExA gives it: key code in the low byte, shift state in the
  // high byte, -1 when no key gives the character.
  virtual std::int16_t KeyForCharacter(char character) = 0;
};

InputService& Input();
InputService* Install(InputService* backend);

} // namespace platform
