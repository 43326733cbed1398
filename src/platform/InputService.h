#pragma once
// Input state: cursor, mouse buttons, keyboard focus, mouse capture and the
// keyboard layout. UI thread.

#include "platform/Platform.h"

#include <cstdint>

namespace platform
{

// Virtual-key codes used by the plug-in.
constexpr int kVkLButton = 0x01;
constexpr int kVkRButton = 0x02;
constexpr int kVkSpace = 0x20;

class InputService
{
public:
  virtual ~InputService() = default;

  // GetCursorPos: screen coordinates.
  virtual bool CursorPos(Point& out) = 0;
  // GetAsyncKeyState: the high bit (0x8000) is set while the key is down.
  virtual std::int16_t AsyncKeyState(int virtualKey) = 0;
  // GetSystemMetrics(SM_SWAPBUTTON) != 0: the right button is the primary one.
  virtual bool MouseButtonsSwapped() = 0;

  // GetFocus / SetFocus (returns the window that had the focus before).
  virtual WindowHandle Focus() = 0;
  virtual WindowHandle SetFocus(WindowHandle window) = 0;
  // GetCapture / SetCapture (returns the previous owner) / ReleaseCapture.
  virtual WindowHandle Capture() = 0;
  virtual WindowHandle SetCapture(WindowHandle window) = 0;
  virtual bool ReleaseCapture() = 0;

  // MapVirtualKeyW(key, MAPVK_VK_TO_VSC): the hardware scan code, 0 if none.
  virtual std::uint32_t ScanCodeForKey(std::uint32_t virtualKey) = 0;
  // VkKeyScanExA with the calling thread's layout: key code in the low byte,
  // shift state in the high byte, -1 when no key gives the character.
  virtual std::int16_t KeyForCharacter(char character) = 0;
};

InputService& Input();
InputService* Install(InputService* backend);

// Whether the primary mouse button is down right now: the right button's
// state when the buttons are swapped, else the left one's (high bit set).
bool IsPrimaryButtonDown();

} // namespace platform
