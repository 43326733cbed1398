/*
 * Answers for the pointer, the focus and the key map by asking the X server anew each time; the
 * only state kept here is the window last grabbed. A missing connection or reply becomes false,
 * null, 0 or -1. SetCapture, Capture and ReleaseCapture share the remembered window, while
 * KeyForCharacter finds a key through KeyCodeFor and names it with VirtualKeyOf.
 */
#include "platform/linux/X11Input.h"

#include "platform/linux/X11WindowSystem.h"
#include "platform/linux/XcbReply.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform::linuxos
{
namespace
{

xcb_window_t RootOf(xcb_connection_t* x)
{
  // The first screen's root: the pointer and the keyboard belong to the whole display.
  return xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
}

// The Windows virtual-key code of a Latin-1 keysym (US layout names), 0 if none.
int VirtualKeyOf(std::uint32_t keysym)
{
  // Only lower-case letters are matched, since the caller passes a key's unshifted symbol: 'a'
  // gives 0x41.
  if (keysym >= 'a' && keysym <= 'z')
    return static_cast<int>(keysym - 'a' + 'A');
  if ((keysym >= '0' && keysym <= '9') || keysym == ' ')
    return static_cast<int>(keysym);
  switch (keysym)
  {
  case ';': return 0xBA;
  case '=': return 0xBB;
  case ',': return 0xBC;
  case '-': return 0xBD;
  case '.': return 0xBE;
  case '/': return 0xBF;
  case '`': return 0xC0;
  case '[': return 0xDB;
  case '\\': return 0xDC;
  case ']': return 0xDD;
  case '\'': return 0xDE;
  default: return 0;
  }
}

} // namespace

std::uint8_t X11Input::KeyCodeFor(std::uint32_t keysym, int column)
{
  xcb_connection_t* x = windows.Connection();
  if (x == nullptr || keysym == 0)
    return 0;
  const xcb_setup_t* setup = xcb_get_setup(x);
  const std::uint8_t first = setup->min_keycode;
  // X key codes run from 8 to 255 at most, so the count is at most 248 and fits a byte.
  const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
  auto mapping = Owned(xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, first, count), nullptr));
  if (mapping == nullptr || mapping->keysyms_per_keycode <= column)
    return 0;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int perKey = mapping->keysyms_per_keycode;
  // The map is one flat array with perKey entries for each key, so a key's symbol stands at key *
  // perKey + column.
  for (int key = 0; key < count; ++key)
    if (keysyms[key * perKey + column] == keysym)
      return static_cast<std::uint8_t>(first + key);
  return 0;
}

bool X11Input::CursorPos(Point& out)
{
  xcb_connection_t* x = windows.Connection();
  if (x == nullptr)
    return false;
  auto pointer = Owned(xcb_query_pointer_reply(x, xcb_query_pointer(x, RootOf(x)), nullptr));
  if (pointer == nullptr)
    return false;
  out = Point{pointer->root_x, pointer->root_y};
  return true;
}

bool X11Input::PrimaryButtonDown()
{
  xcb_connection_t* x = windows.Connection();
  if (x == nullptr)
    return false;
  auto pointer = Owned(xcb_query_pointer_reply(x, xcb_query_pointer(x, RootOf(x)), nullptr));
  return pointer != nullptr && (pointer->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
}

WindowHandle X11Input::Focus()
{
  xcb_connection_t* x = windows.Connection();
  if (x == nullptr)
    return nullptr;
  auto focus = Owned(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  // None and PointerRoot are reserved values in the focus field, not windows, so neither may
  // become a handle.
  if (focus == nullptr || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
    return nullptr;
  return Handle(focus->focus);
}

WindowHandle X11Input::SetFocus(WindowHandle window)
{
  xcb_connection_t* x = windows.Connection();
  if (x == nullptr || (window != nullptr && !windows.IsWindow(window)))
    return nullptr;
  // Read before the change, which would overwrite it. Null comes back on failure but also when no
  // window had the focus.
  WindowHandle previous = Focus();
  // With no window the focus becomes None, and the server drops keystrokes until a new focus is
  // set.
  const xcb_window_t target = window != nullptr ? Xid(window) : XCB_NONE;
  xcb_generic_error_t* error =
      xcb_request_check(x, xcb_set_input_focus_checked(x, XCB_INPUT_FOCUS_PARENT, target, XCB_CURRENT_TIME));
  std::free(error);
  return error == nullptr ? previous : nullptr;
}

WindowHandle X11Input::Capture()
{
  // Checked when asked, as nothing here is told of a window's end.
  if (captured != nullptr && !windows.IsWindow(captured))
    captured = nullptr;
  return captured;
}

WindowHandle X11Input::SetCapture(WindowHandle window)
{
  xcb_connection_t* x = windows.Connection();
  if (x == nullptr || !windows.IsWindow(window))
    return nullptr;
  // The server can refuse the grab, for example when another client holds the pointer or the
  // window is not viewable; the remembered capture then stays as it was.
  auto grab = Owned(xcb_grab_pointer_reply(
      x,
      xcb_grab_pointer(x, 0, Xid(window),
                       XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr));
  if (grab == nullptr || grab->status != XCB_GRAB_STATUS_SUCCESS)
    return nullptr;
  WindowHandle previous = Capture();
  captured = window;
  return previous;
}

bool X11Input::ReleaseCapture()
{
  xcb_connection_t* x = windows.Connection();
  if (x == nullptr)
    return false;
  xcb_ungrab_pointer(x, XCB_CURRENT_TIME);
  // The ungrab has no reply to wait for, so without the flush it could stay in the output buffer
  // and the grab go on.
  xcb_flush(x);
  captured = nullptr;
  return true;
}

std::int16_t X11Input::KeyForCharacter(char character)
{
  // Through unsigned char, so that a character above 0x7F keeps its Latin-1 value instead of being
  // sign-extended.
  const auto keysym = static_cast<std::uint32_t>(static_cast<unsigned char>(character));
  for (int column = 0; column < 2; ++column)
  {
    const std::uint8_t key = KeyCodeFor(keysym, column);
    if (key == 0)
      continue;
    // The virtual key is named after the key's unshifted symbol.
    xcb_connection_t* x = windows.Connection();
    auto mapping = Owned(xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, key, 1), nullptr));
    if (mapping == nullptr)
      continue;
    const int virtualKey = VirtualKeyOf(xcb_get_keyboard_mapping_keysyms(mapping.get())[0]);
    // The low byte is the virtual key, the high byte 1 when Shift is needed. On a US layout 'a'
    // gives 0x041, 'A' 0x141 and '?' 0x1BF, from the '/' key.
    if (virtualKey != 0)
      return static_cast<std::int16_t>(virtualKey | (column << 8));
  }
  return -1;
}

} // namespace platform::linuxos
