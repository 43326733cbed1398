#pragma once
// Simulated input state: the cursor, the two physical mouse buttons and the
// swapped-buttons setting, focus and capture (kept only while the window
// lives), and a US keyboard layout for character keys.

#include "platform/InputService.h"
#include "platform/sim/SimWindowSystem.h"

namespace platform::sim
{

enum class MouseButton
{
  Left,
  Right
};

class SimInput final : public InputService
{
public:
  explicit SimInput(SimWindowSystem& windowSystem) : windows(windowSystem) {}

  bool CursorPos(Point& out) override;
  bool PrimaryButtonDown() override { return swapped ? rightDown : leftDown; }
  WindowHandle Focus() override;
  WindowHandle SetFocus(WindowHandle window) override;
  WindowHandle Capture() override;
  WindowHandle SetCapture(WindowHandle window) override;
  bool ReleaseCapture() override;
  std::int16_t KeyForCharacter(char character) override;

  // --- driving ---
  void SetCursor(Point screen) { cursor = screen; }
  // Physical buttons, as the hardware reports them.
  void Press(MouseButton button);
  void Release(MouseButton button);
  // The button that is primary under the current swap setting.
  void PressPrimary() { Press(swapped ? MouseButton::Right : MouseButton::Left); }
  void ReleasePrimary() { Release(swapped ? MouseButton::Right : MouseButton::Left); }
  void SetButtonsSwapped(bool isSwapped) { swapped = isSwapped; }
  void Reset();

private:
  SimWindowSystem& windows;
  Point cursor{};
  bool leftDown = false;
  bool rightDown = false;
  bool swapped = false;
  WindowHandle focus = nullptr;
  WindowHandle capture = nullptr;
};

} // namespace platform::sim
