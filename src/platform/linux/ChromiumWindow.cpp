#include "platform/linux/ChromiumWindow.h"

#include "platform/linux/XcbReply.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

namespace platform::chromium {

using platform::linuxos::Owned;

ChromiumWindow::ChromiumWindow(std::string windowClass, std::uint32_t parentWindow)
    : className(std::move(windowClass)), parent(parentWindow)
{
    connection = ::xcb_connect(nullptr, nullptr);
    if (::xcb_connection_has_error(connection) != 0) {
        ::xcb_disconnect(connection);
        connection = nullptr;
        return;
    }
    if (const xcb_setup_t* setup = ::xcb_get_setup(connection)) {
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

std::uint32_t ChromiumWindow::Find()
{
    auto tree = Owned(::xcb_query_tree_reply(connection, ::xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return 0;
    const xcb_window_t* children = ::xcb_query_tree_children(tree.get());
    const int count = ::xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        auto property = Owned(::xcb_get_property_reply(
            connection,
            ::xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
        if (!property || property->format != 8)
            continue;
        // WM_CLASS holds the instance name and the class name, each ending in NUL.
        const char* value = static_cast<const char*>(::xcb_get_property_value(property.get()));
        const int length = ::xcb_get_property_value_length(property.get());
        const char* instanceEnd = static_cast<const char*>(std::memchr(value, '\0', length));
        if (instanceEnd == nullptr)
            continue;
        const char* name = instanceEnd + 1;
        const std::size_t rest = static_cast<std::size_t>(value + length - name);
        const std::size_t nameLength = std::find(name, name + rest, '\0') - name;
        if (std::string(name, nameLength) != className)
            continue;
        // Only the viewable one: the browser also keeps unmapped helper windows.
        auto attributes = Owned(::xcb_get_window_attributes_reply(
            connection, ::xcb_get_window_attributes(connection, children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return children[i];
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
    Apply();
    return true;
}

void ChromiumWindow::Apply()
{
    if (window == 0)
        return;
    if (placed) {
        const std::uint32_t values[] = {std::uint32_t(bounds.left), std::uint32_t(bounds.top),
                                        std::uint32_t(std::max(1, bounds.Width())),
                                        std::uint32_t(std::max(1, bounds.Height()))};
        ::xcb_configure_window(connection, window,
                               XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                   | XCB_CONFIG_WINDOW_HEIGHT,
                               values);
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
