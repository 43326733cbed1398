/*
 * Routes input queries to the installed backend, or to one that reports no input, and combines two
 * of them into the primary button's state.
 */
#include "platform/InputService.h"

namespace platform
{
namespace
{

// No input: no cursor, no button down, no focus or capture, no key mapping.
class InertInputService final : public InputService
{
public:
  bool CursorPos(Point&) override { return false; }
  std::int16_t AsyncKeyState(int) override { return 0; }
  bool MouseButtonsSwapped() override { return false; }
  WindowHandle Focus() override { return nullptr; }
  WindowHandle SetFocus(WindowHandle) override { return nullptr; }
  WindowHandle Capture() override { return nullptr; }
  WindowHandle SetCapture(WindowHandle) override { return nullptr; }
  bool ReleaseCapture() override { return false; }
  std::uint32_t ScanCodeForKey(std::uint32_t) override { return 0; }
  // Not 0, which would read as key code 0 without shift.
  std::int16_t KeyForCharacter(char) override { return -1; }
};

ServiceSlot<InputService> slot;

} // namespace

InputService& Input()
{
  static InertInputService inert;
  return slot.Current(inert);
}

InputService* Install(InputService* backend)
{
  return slot.Install(backend);
}

bool IsPrimaryButtonDown()
{
  InputService& input = Input();
  // GetAsyncKeyState reports the physical buttons, so the swap has to be applied here.
  const int primary = input.MouseButtonsSwapped() ? kVkRButton : kVkLButton;
  // A held button gives a negative value: -32768 becomes 0x8000 in the cast. The mask drops the
  // other bits, so 1 reads as up.
  return (static_cast<std::uint16_t>(input.AsyncKeyState(primary)) & 0x8000u) != 0;
}

} // namespace platform
