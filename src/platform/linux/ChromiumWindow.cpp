#include "platform/linux/ChromiumWindow.h"

#include "platform/linux/XcbReply.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace platform::chromium
{

using platform::linuxos::Owned;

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

bool ChromiumWindow::HasClass(std::uint32_t candidate)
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
         className;
}

std::uint32_t ChromiumWindow::Find()
{
  // A top-level window is the root's child, or its frame's child where a
  // window manager has framed it.
  for (const std::uint32_t top : Children(root))
  {
    std::vector<std::uint32_t> candidates{top};
    if (!HasClass(top))
      candidates = Children(top);
    for (const std::uint32_t candidate : candidates)
    {
      if (!HasClass(candidate))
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

bool ChromiumWindow::TryEmbed()
{
  if (window != 0)
    return true;
  if (connection == nullptr || root == 0)
    return false;
  window = Find();
  if (window == 0)
    return false;
  // Unmapped first so that a window manager lets go of it; mapped again
  // inside the parent by Apply.
  ::xcb_unmap_window(connection, window);
  ::xcb_reparent_window(connection, window, parent, 0, 0);
  // Clicks are held for us first (a passive grab, as window managers take
  // them for click-to-focus): the page gets the keyboard, then the click.
  ::xcb_grab_button(connection, 0, window, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC,
                    XCB_NONE, XCB_NONE, XCB_BUTTON_INDEX_ANY, XCB_MOD_MASK_ANY);
  Apply();
  return true;
}

void ChromiumWindow::ProcessEvents()
{
  if (connection == nullptr)
    return;
  while (xcb_generic_event_t* event = ::xcb_poll_for_event(connection))
  {
    if ((event->response_type & 0x7F) == XCB_BUTTON_PRESS)
    {
      const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
      if (shown)
        ::xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, press->time);
      ::xcb_allow_events(connection, XCB_ALLOW_REPLAY_POINTER, press->time);
      ::xcb_flush(connection);
    }
    std::free(event);
  }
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

void ChromiumWindow::Place(const Rect& area)
{
  bounds = area;
  placed = true;
  Apply();
}

void ChromiumWindow::Show(bool visible)
{
  shown = visible;
  Apply();
}

} // namespace platform::chromium
