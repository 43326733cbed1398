/*
 * Holds input state that tests set directly and the code under test reads back through the service
 * calls. Buttons are stored by physical side, and the swap setting matters only to the helpers
 * that press or release the primary one. Focus and capture are plain handles checked against the
 * window system when they are read, so a destroyed window drops out at the next query. Key lookups
 * are fixed tables that use none of this state.
 */
#include "platform/sim/SimInput.h"

namespace platform::sim
{

namespace
{
// The high bit marks a key as down, which makes the returned 16-bit value negative.
constexpr std::int16_t kDown = static_cast<std::int16_t>(0x8000);
constexpr std::int16_t kShift = 0x100;

// Scan codes of a US keyboard (set 1) for the keys a plug-in meets.
std::uint32_t UsScanCode(std::uint32_t key)
{
  static const char letters[] = "\x1E\x30\x2E\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32"
                                "\x31\x18\x19\x10\x13\x1F\x14\x16\x2F\x11\x2D\x15\x2C";
  if (key >= 'A' && key <= 'Z')
    return static_cast<unsigned char>(letters[key - 'A']);
  // '3' gives 0x33 - 0x31 + 0x02 = 0x04. '0' needs its own case because its code follows that of
  // '9'.
  if (key >= '1' && key <= '9')
    return key - '1' + 0x02;
  if (key >= 0x70 && key <= 0x79) // F1..F10
    return key - 0x70 + 0x3B;
  switch (key)
  {
  case '0': return 0x0B;
  case 0x08: return 0x0E; // backspace
  case 0x09: return 0x0F; // tab
  case 0x0D: return 0x1C; // return
  case 0x10: return 0x2A; // shift
  case 0x11: return 0x1D; // control
  case 0x12: return 0x38; // alt
  case 0x1B: return 0x01; // escape
  case 0x20: return 0x39; // space
  case 0x7A: return 0x57; // F11
  case 0x7B: return 0x58; // F12
  default: return 0;
  }
}

// VkKeyScan of a US layout: key code in the low byte, shift in the high byte.
std::int16_t UsKeyScan(char character)
{
  const auto c = static_cast<unsigned char>(character);
  if (c >= 'a' && c <= 'z')
    return static_cast<std::int16_t>(c - 'a' + 'A');
  // 'A' gives 0x100 | 0x41 = 0x141, while 'a' above gives plain 0x41.
  if (c >= 'A' && c <= 'Z')
    return static_cast<std::int16_t>(kShift | c);
  if (c >= '0' && c <= '9')
    return static_cast<std::int16_t>(c);
  // The values are already combined: '+' is key 0xBB with shift. '\n' is the exception, with 2 in
  // the high byte, which stands for control.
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
  for (const auto& entry : table)
  {
    if (entry.character == character)
      return entry.key;
  }
  // No key produces the character; -1 sets both bytes, as VkKeyScan does.
  return -1;
}
} // namespace

bool SimInput::CursorPos(Point& out)
{
  out = cursor;
  return true;
}

std::int16_t SimInput::AsyncKeyState(int virtualKey)
{
  if (virtualKey == kVkLButton)
    return leftDown ? kDown : 0;
  if (virtualKey == kVkRButton)
    return rightDown ? kDown : 0;
  // Keys other than the two mouse buttons read as up.
  return 0;
}

WindowHandle SimInput::Focus()
{
  if (focus != nullptr && !windows.IsWindow(focus))
    focus = nullptr; // a destroyed window loses the focus
  return focus;
}

WindowHandle SimInput::SetFocus(WindowHandle window)
{
  // Null is accepted and clears the focus. A dead window is refused with null, which looks the
  // same as having had no previous focus.
  if (window != nullptr && !windows.IsWindow(window))
    return nullptr;
  // Goes through Focus() so that a destroyed window is not handed back as the previous one.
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
  // Unlike SetFocus, null is refused here; ReleaseCapture is the way to clear the capture.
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

std::uint32_t SimInput::ScanCodeForKey(std::uint32_t virtualKey)
{
  return UsScanCode(virtualKey);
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
  leftDown = rightDown = swapped = false;
  focus = capture = nullptr;
}

} // namespace platform::sim
