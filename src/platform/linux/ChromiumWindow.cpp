#include "platform/linux/ChromiumWindow.h"

#include "platform/WindowSystem.h"
#include "platform/linux/XcbReply.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace platform::chromium
{

using platform::linuxos::Owned;

namespace
{

// The browser windows embedded in this process (on the UI thread only).
std::set<std::uint32_t>& Claimed()
{
  // Never destroyed: a host may release an instance after the module's statics are gone.
  static auto* claimed = new std::set<std::uint32_t>;
  return *claimed;
}

} // namespace

ChromiumWindow::ChromiumWindow(std::string windowClass, std::uint32_t parentWindow)
    : className(std::move(windowClass)), parent(parentWindow)
{
  connection = ::xcb_connect(nullptr, nullptr);
  if (::xcb_connection_has_error(connection) != 0)
  {
    ::xcb_disconnect(connection);
    connection = nullptr;
    return;
  }
  if (const xcb_setup_t* setup = ::xcb_get_setup(connection))
  {
    const xcb_screen_iterator_t screens = ::xcb_setup_roots_iterator(setup);
    if (screens.rem > 0)
      root = screens.data->root;
  }
}

ChromiumWindow::~ChromiumWindow()
{
  Forget();
  if (connection != nullptr)
    ::xcb_disconnect(connection);
}

std::vector<std::uint32_t> ChromiumWindow::Children(std::uint32_t of)
{
  std::vector<std::uint32_t> found;
  auto tree = Owned(::xcb_query_tree_reply(connection, ::xcb_query_tree(connection, of), nullptr));
  if (tree)
  {
    const xcb_window_t* children = ::xcb_query_tree_children(tree.get());
    found.assign(children, children + ::xcb_query_tree_children_length(tree.get()));
  }
  return found;
}

bool ChromiumWindow::IsSought(std::uint32_t candidate)
{
  auto property = Owned(::xcb_get_property_reply(
      connection, ::xcb_get_property(connection, 0, candidate, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
  if (!property || property->format != 8)
    return false;
  // WM_CLASS holds the instance name and the class name, each ending in NUL.
  const char* value = static_cast<const char*>(::xcb_get_property_value(property.get()));
  const std::string both(value, std::size_t(::xcb_get_property_value_length(property.get())));
  const std::size_t instanceEnd = both.find('\0');
  if (instanceEnd == std::string::npos)
    return false;
  const std::size_t nameEnd = both.find('\0', instanceEnd + 1);
  return both.substr(instanceEnd + 1, nameEnd == std::string::npos ? std::string::npos : nameEnd - instanceEnd - 1) ==
             className &&
         !mark.empty() && both.substr(0, instanceEnd).find(mark) != std::string::npos;
}

std::uint32_t ChromiumWindow::Find()
{
  // A top-level window is the root's child, or its frame's child where a
  // window manager has framed it.
  for (const std::uint32_t top : Children(root))
  {
    std::vector<std::uint32_t> candidates{top};
    if (!IsSought(top))
      candidates = Children(top);
    for (const std::uint32_t candidate : candidates)
    {
      if (Claimed().count(candidate) != 0 || !IsSought(candidate))
        continue;
      // Only the viewable one: the browser also keeps unmapped helper windows.
      auto attributes = Owned(
          ::xcb_get_window_attributes_reply(connection, ::xcb_get_window_attributes(connection, candidate), nullptr));
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
        return candidate;
    }
  }
  return 0;
}

void ChromiumWindow::Forget()
{
  Claimed().erase(window);
  window = 0;
}

bool ChromiumWindow::TryEmbed()
{
  if (window != 0)
    return true;
  if (connection == nullptr || root == 0)
    return false;
  window = Find();
  if (window == 0)
    return false;
  Claimed().insert(window);
  // Unmapped first so that a window manager lets go of it; mapped again
  // inside the parent by Apply.
  ::xcb_unmap_window(connection, window);
  ::xcb_reparent_window(connection, window, parent, 0, 0);
  HoldBrowserKeys();
  ListenForPresses();
  Apply();
  return true;
}

void ChromiumWindow::HoldBrowserKeys()
{
  // The keys with which the browser closes its window, opens windows and
  // tabs or quits, which it never lets a page prevent: taken from it by a
  // passive grab on its window. While the page has the keyboard, the X
  // server gives those presses to this connection alone (which drops them),
  // and ends each grab itself at the key's release.
  constexpr std::uint16_t kControl = XCB_MOD_MASK_CONTROL;
  constexpr std::uint16_t kShift = XCB_MOD_MASK_SHIFT;
  constexpr std::uint16_t kAlt = XCB_MOD_MASK_1;
  constexpr std::uint32_t kF4 = 0xFFC1;
  struct Held
  {
    std::uint32_t keysym;
    std::uint16_t modifiers;
  };
  static constexpr Held kHeld[] = {{'w', kControl}, {'w', kControl | kShift},
                                   {'n', kControl}, {'n', kControl | kShift},
                                   {'t', kControl}, {'t', kControl | kShift},
                                   {'q', kControl}, {'q', kControl | kShift},
                                   {kF4, kControl}, {kF4, kAlt}};
  const xcb_setup_t* setup = ::xcb_get_setup(connection);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto mapping = Owned(::xcb_get_keyboard_mapping_reply(
      connection, ::xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(count)), nullptr));
  if (!mapping || mapping->keysyms_per_keycode == 0)
    return;
  const xcb_keysym_t* keysyms = ::xcb_get_keyboard_mapping_keysyms(mapping.get());
  for (int key = 0; key < count; ++key)
    for (const Held& held : kHeld)
      if (keysyms[key * mapping->keysyms_per_keycode] == held.keysym)
        // Whatever Caps Lock and Num Lock say.
        for (const int locks :
             {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
          ::xcb_grab_key(connection, 0, window, std::uint16_t(held.modifiers | locks),
                         xcb_keycode_t(setup->min_keycode + key), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  ::xcb_flush(connection);
}

void ChromiumWindow::ListenForPresses()
{
  // The browser owns the button presses on its window (only one client may
  // take them there); XInput 2 reports every press to any client that asks,
  // as raw events on the root window, whoever has the pointer.
  const xcb_query_extension_reply_t* extension = ::xcb_get_extension_data(connection, &xcb_input_id);
  if (extension == nullptr || extension->present == 0)
    return;
  auto version =
      Owned(::xcb_input_xi_query_version_reply(connection, ::xcb_input_xi_query_version(connection, 2, 2), nullptr));
  // From 2.1 on raw events come also while another client holds a grab.
  if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
    return;
  struct
  {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
  ::xcb_input_xi_select_events(connection, root, 1, &mask.head);
  ::xcb_flush(connection);
  inputExtension = extension->major_opcode;
}

bool ChromiumWindow::PointerIsOverWindow()
{
  // Down the chain of windows under the pointer, from the root.
  std::uint32_t under = root;
  while (under != XCB_NONE)
  {
    if (under == window)
      return true;
    auto pointer = Owned(::xcb_query_pointer_reply(connection, ::xcb_query_pointer(connection, under), nullptr));
    if (!pointer || pointer->same_screen == 0)
      return false;
    under = pointer->child;
  }
  return false;
}

bool ChromiumWindow::FocusIsInWindow()
{
  auto focus = Owned(::xcb_get_input_focus_reply(connection, ::xcb_get_input_focus(connection), nullptr));
  // Up the chain of windows from the one with the keyboard.
  for (std::uint32_t at = focus ? focus->focus : XCB_NONE; at != XCB_NONE && at != root;)
  {
    if (at == window)
      return true;
    auto tree = Owned(::xcb_query_tree_reply(connection, ::xcb_query_tree(connection, at), nullptr));
    at = tree ? tree->parent : XCB_NONE;
  }
  return false;
}

void ChromiumWindow::ProcessEvents()
{
  if (connection == nullptr)
    return;
  bool pressed = false;
  bool typed = false;
  while (xcb_generic_event_t* event = ::xcb_poll_for_event(connection))
  {
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if ((event->response_type & 0x7F) == XCB_GE_GENERIC && inputExtension != 0 && generic->extension == inputExtension)
    {
      pressed = pressed || generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
      typed = typed || generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
    }
    std::free(event);
  }
  if (!shown || window == 0)
    return;
  // The press is a moment old: the pointer is still where it was pressed.
  if (pressed && PointerIsOverWindow())
  {
    lastInput = std::chrono::steady_clock::now();
    ::xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    ::xcb_flush(connection);
  }
  else if (typed && FocusIsInWindow())
  {
    lastInput = std::chrono::steady_clock::now();
  }
}

bool ChromiumWindow::TakeUserInput(std::chrono::milliseconds within)
{
  const bool recent = lastInput && std::chrono::steady_clock::now() - *lastInput <= within;
  lastInput.reset();
  return recent;
}

int ChromiumWindow::Descriptor() const
{
  return connection == nullptr ? -1 : ::xcb_get_file_descriptor(connection);
}

void ChromiumWindow::Apply()
{
  if (window == 0)
    return;
  if (placed)
  {
    const std::uint32_t values[] = {std::uint32_t(bounds.left), std::uint32_t(bounds.top),
                                    std::uint32_t(std::max(1, bounds.Width())),
                                    std::uint32_t(std::max(1, bounds.Height()))};
    ::xcb_configure_window(
        connection, window,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  }
  if (shown)
    ::xcb_map_window(connection, window);
  else
    ::xcb_unmap_window(connection, window);
  ::xcb_flush(connection);
}

double ChromiumWindow::ScreenScale() const
{
  const std::uint32_t dpi = platform::Windows().DpiForWindow(linuxos::Handle(parent));
  return dpi == 0 ? 1.0 : static_cast<double>(dpi) / kDefaultDpi;
}

Rect ChromiumWindow::Place(const Rect& area)
{
  // The X server cuts a child at its parent's edges: a window reaching
  // beyond them (the embedded browser's rectangle overhangs by a pixel)
  // would lay the page out wider and taller than what shows.
  bounds = area;
  Rect inside;
  if (platform::Windows().ClientRect(linuxos::Handle(parent), inside))
  {
    bounds.right = std::max(bounds.left, std::min(bounds.right, inside.right));
    bounds.bottom = std::max(bounds.top, std::min(bounds.bottom, inside.bottom));
  }
  placed = true;
  Apply();
  return bounds;
}

void ChromiumWindow::Show(bool visible)
{
  shown = visible;
  Apply();
}

} // namespace platform::chromium
