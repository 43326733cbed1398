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
  bool PrimaryButtonDown() override { return false; }
  WindowHandle Focus() override { return nullptr; }
  WindowHandle SetFocus(WindowHandle) override { return nullptr; }
  WindowHandle Capture() override { return nullptr; }
  WindowHandle SetCapture(WindowHandle) override { return nullptr; }
  bool ReleaseCapture() override { return false; }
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

} // namespace platform
