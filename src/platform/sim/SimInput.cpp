/*
 * Keeps simulated cursor, button, focus and capture state, and maps characters to keys of a US
 * layout. Focus and capture are checked against the window system whenever they are read, so a
 * destroyed window is dropped at the next read and needs no notification.
 */
#include "platform/sim/SimInput.h"

namespace platform::sim
{

namespace
{
constexpr std::int16_t kShift = 0x100;

// VkKeyScan of a US layout: key code in the low byte, shift in the high byte.
std::int16_t UsKeyScan(char character)
{
  const auto c = static_cast<unsigned char>(character);
  // Both cases share the capital's key code: 'a' gives 0x41 and 'A' gives 0x141.
  if (c >= 'a' && c <= 'z')
    return static_cast<std::int16_t>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z')
    return static_cast<std::int16_t>(kShift | c);
  if (c >= '0' && c <= '9')
    return static_cast<std::int16_t>(c);
  static const struct
  {
    char character;
    std::int16_t key;
  } table[] = {
      {' ', 0x20},  {'\b', 0x08}, {'\t', 0x09}, {'\r', 0x0D}, {'\n', 0x20D}, {0x1B, 0x1B}, {'=', 0xBB},  {'+', 0x1BB},
      {',', 0xBC},  {'<', 0x1BC}, {'-', 0xBD},  {'_', 0x1BD}, {'.', 0xBE},   {'>', 0x1BE}, {'/', 0xBF},  {'?', 0x1BF},
      {';', 0xBA},  {':', 0x1BA}, {'\'', 0xDE}, {'"', 0x1DE}, {'[', 0xDB},   {'{', 0x1DB}, {']', 0xDD},  {'}', 0x1DD},
      {'\\', 0xDC}, {'|', 0x1DC}, {'`', 0xC0},  {'~', 0x1C0}, {'!', 0x131},  {'@', 0x132}, {'#', 0x133}, {'$', 0x134},
      {'%', 0x135}, {'^', 0x136}, {'&', 0x137}, {'*', 0x138}, {'(', 0x139},  {')', 0x130},
  };
  // Shifted symbols carry the key they sit on: '!' is 0x131, the '1' key (0x31) plus kShift.
  // Characters not listed give -1.
  for (const auto& entry : table)
  {
    if (entry.character == character)
      return entry.key;
  }
  return -1;
}
} // namespace

bool SimInput::CursorPos(Point& out)
{
  out = cursor;
  return true;
}

WindowHandle SimInput::Focus()
{
  if (focus != nullptr && !windows.IsWindow(focus))
    focus = nullptr; // a destroyed window loses the focus
  return focus;
}

WindowHandle SimInput::SetFocus(WindowHandle window)
{
  if (window != nullptr && !windows.IsWindow(window))
    return nullptr;
  // Read through Focus() so that a destroyed window is not returned as the previous one. Null is
  // accepted as the new value and clears the focus.
  const WindowHandle previous = Focus();
  focus = window;
  return previous;
}

WindowHandle SimInput::Capture()
{
  if (capture != nullptr && !windows.IsWindow(capture))
    capture = nullptr;
  return capture;
}

WindowHandle SimInput::SetCapture(WindowHandle window)
{
  // Null is refused here, unlike in SetFocus, and leaves the capture as it was; ReleaseCapture
  // clears it.
  if (window == nullptr || !windows.IsWindow(window))
    return nullptr;
  const WindowHandle previous = Capture();
  capture = window;
  return previous;
}

bool SimInput::ReleaseCapture()
{
  capture = nullptr;
  return true;
}

std::int16_t SimInput::KeyForCharacter(char character)
{
  return UsKeyScan(character);
}

void SimInput::Press(MouseButton button)
{
  (button == MouseButton::Left ? leftDown : rightDown) = true;
}

void SimInput::Release(MouseButton button)
{
  (button == MouseButton::Left ? leftDown : rightDown) = false;
}

void SimInput::Reset()
{
  cursor = Point{};
  // Clearing the swap makes the left button primary again.
  leftDown = rightDown = swapped = false;
  focus = capture = nullptr;
}

} // namespace platform::sim
