/*
 * Drives the X11 window system and input against a real X server, with a second connection in the
 * host's role. The host's side makes the parent windows and reads back parents, map states,
 * properties, pixels and keys, so the checks rest on what another client sees and not only on what
 * the window system says of itself. The server keeps no order between two connections, so the host
 * makes a round trip after requests the plug-in's side must find done. No event loop runs: tests
 * wait on EventDescriptor and call ProcessEvents themselves. The last test has no display and
 * checks the failure results.
 */
#include "LinuxFixtures.h"

#include "platform/linux/X11Input.h"
#include "platform/linux/X11WindowSystem.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <poll.h>
#include <vector>

namespace
{

using namespace platform;
using namespace platform::linuxos;

// One X server for the suite; each test has its own window system on it and
// a connection of its own that plays the host.
class X11Test : public linuxtest::XvfbSuite
{
protected:
  void SetUp() override
  {
    XvfbSuite::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be asked for here;
    // otherwise the test would go on to connect without a server.
    if (HasFatalFailure())
      return;
    // Without a name the server is taken from DISPLAY. A failed connect still returns a connection
    // object, so the error is asked for separately and TearDown has something to disconnect.
    host = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(host), 0);
    root = xcb_setup_roots_iterator(xcb_get_setup(host)).data->root;
  }
  void TearDown() override
  {
    // Still null when SetUp stopped before connecting.
    if (host != nullptr)
      xcb_disconnect(host);
  }

  // A top-level window of the host, mapped, as a VST3 host hands it to the view.
  WindowHandle HostWindow(std::uint16_t width = 400, std::uint16_t height = 300, bool map = true)
  {
    const xcb_window_t id = xcb_generate_id(host);
    xcb_create_window(host, XCB_COPY_FROM_PARENT, id, root, 10, 10, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    if (map)
      xcb_map_window(host, id);
    // The window is made on the host's connection and used on the plug-in's. Without the round
    // trip the other side could ask for it before the server has made it.
    xcb_aux_sync();
    // A handle is the X window id carried as a pointer value; Xid turns it back.
    return reinterpret_cast<WindowHandle>(static_cast<std::uintptr_t>(id));
  }
  // The host's window `parent` with a window of its own inside, as hosts
  // wrap the plug-in's view.
  WindowHandle HostChildWindow(WindowHandle parent, std::uint16_t width, std::uint16_t height)
  {
    const xcb_window_t id = xcb_generate_id(host);
    xcb_create_window(host, XCB_COPY_FROM_PARENT, id, Xid(parent), 0, 0, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(host, id);
    xcb_aux_sync();
    return reinterpret_cast<WindowHandle>(static_cast<std::uintptr_t>(id));
  }
  // The server handles the requests of one connection in order, so once this reply is in,
  // everything the host sent before has been carried out. The reply itself is of no interest.
  void xcb_aux_sync() { free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr)); }
  bool ExistsForTheHost(WindowHandle window)
  {
    // For a window that is gone the server answers with an error, which gives a null reply.
    auto* reply = xcb_get_window_attributes_reply(host, xcb_get_window_attributes(host, Xid(window)), nullptr);
    free(reply);
    return reply != nullptr;
  }

  static xcb_window_t Xid(WindowHandle window)
  {
    return static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(window));
  }
  // The window's parent and whether it shows, as the host's connection sees them.
  xcb_window_t ParentForTheHost(WindowHandle window)
  {
    auto* tree = xcb_query_tree_reply(host, xcb_query_tree(host, Xid(window)), nullptr);
    // XCB_NONE tells a window that is gone from a top-level one, whose parent is root.
    const xcb_window_t parent = tree != nullptr ? tree->parent : XCB_NONE;
    free(tree);
    return parent;
  }
  std::uint8_t MapStateForTheHost(WindowHandle window)
  {
    auto* attributes = xcb_get_window_attributes_reply(host, xcb_get_window_attributes(host, Xid(window)), nullptr);
    // 0xFF is none of the X map states, so a window that is gone fails every comparison with one.
    const std::uint8_t state = attributes != nullptr ? attributes->map_state : 0xFF;
    free(attributes);
    return state;
  }

  xcb_connection_t* host = nullptr;
  xcb_window_t root = 0;
};

// Follows one editor window through its life: made hidden, sized, shown, moved to an unmapped host
// window, parked, and destroyed along with the parking window. Each step starts from the state the
// last one left, so their order matters.
TEST_F(X11Test, TheEditorsWindowIsAnXWindowInTheHostsWindowAndParksOutsideIt)
{
  X11WindowSystem windows;
  const WindowHandle parent = HostWindow();
  int destroyed = 0;
  WindowCallbacks callbacks;
  callbacks.destroyed = [&destroyed] { ++destroyed; };
  const WindowHandle editor = windows.CreateEditorWindow(parent, 200, 100, nullptr, callbacks);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(ExistsForTheHost(editor)) << "a real X window";
  EXPECT_EQ(ParentForTheHost(editor), Xid(parent));
  EXPECT_EQ(MapStateForTheHost(editor), XCB_MAP_STATE_UNMAPPED) << "hidden until shown";
  EXPECT_TRUE(windows.IsWindow(parent)) << "the host's window is a window too";
  EXPECT_TRUE(windows.IsChild(parent, editor));
  EXPECT_FALSE(windows.IsChild(editor, parent));
  EXPECT_EQ(windows.GetParent(parent), nullptr) << "top level";

  ASSERT_TRUE(windows.SetBounds(editor, Rect{0, 0, 640, 480}));
  // Read with no ProcessEvents in between, so the new size must have reached the server when
  // SetBounds returns. It is larger than the 400 by 300 parent, which clips what shows but not the
  // window's size.
  auto* geometry = xcb_get_geometry_reply(host, xcb_get_geometry(host, Xid(editor)), nullptr);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->width, 640);
  EXPECT_EQ(geometry->height, 480);
  free(geometry);
  ASSERT_TRUE(windows.SetVisible(editor, true));
  // X reports a window as viewable only when all its ancestors are mapped too, which holds here
  // because HostWindow maps the parent.
  EXPECT_EQ(MapStateForTheHost(editor), XCB_MAP_STATE_VIEWABLE);
  EXPECT_TRUE(windows.IsVisible(editor));

  // Visible means the whole chain up is mapped.
  const WindowHandle hiddenHost = HostWindow(100, 100, false);
  ASSERT_TRUE(windows.SetParent(editor, hiddenHost));
  EXPECT_EQ(ParentForTheHost(editor), Xid(hiddenHost));
  // The editor was not hidden; the unmapped host window above it is what makes the answer false.
  EXPECT_FALSE(windows.IsVisible(editor));

  // Parked: a top-level window of ours that no one sees.
  const WindowHandle parking = windows.CreateParkingWindow(nullptr);
  ASSERT_NE(parking, nullptr);
  EXPECT_EQ(ParentForTheHost(parking), root);
  ASSERT_TRUE(windows.SetParent(editor, parking));
  EXPECT_EQ(ParentForTheHost(editor), Xid(parking));
  EXPECT_EQ(MapStateForTheHost(parking), XCB_MAP_STATE_UNMAPPED);

  // X destroys the windows inside a destroyed one. The editor's callback must run for that too,
  // and once only, and the later Destroy of its stale handle returns false.
  EXPECT_TRUE(windows.Destroy(parking));
  EXPECT_EQ(destroyed, 1) << "the editor's window went with its parking window";
  EXPECT_FALSE(ExistsForTheHost(editor));
  EXPECT_FALSE(ExistsForTheHost(parking));
  EXPECT_FALSE(windows.Destroy(editor));
  EXPECT_TRUE(windows.IsWindow(parent)) << "the host's window stays";
  EXPECT_FALSE(windows.Destroy(parent)) << "not ours to destroy";
}

// An embedder (the SDK's editor host, VSTGUI's peers) reads the XEmbed
// information of the window the plug-in creates in its parent as soon as it
// learns of the window, and refuses the editor without it.
TEST_F(X11Test, TheEditorsWindowCarriesTheXEmbedInformationWhenCreated)
{
  X11WindowSystem windows;
  const WindowHandle child = windows.CreateEditorWindow(HostWindow(), 200, 100, nullptr, {});
  ASSERT_NE(child, nullptr);
  // The 1 asks for the atom only if it exists already, so the host does not create it by asking.
  // 12 is the length of the name.
  auto* atomReply = xcb_intern_atom_reply(host, xcb_intern_atom(host, 1, 12, "_XEMBED_INFO"), nullptr);
  ASSERT_NE(atomReply, nullptr);
  const xcb_atom_t atom = atomReply->atom;
  free(atomReply);
  ASSERT_NE(atom, static_cast<xcb_atom_t>(XCB_ATOM_NONE)) << "the plug-in names the atom";
  // Offset and length count in units of four bytes, so 2 asks for the 8 bytes checked below.
  auto* property = xcb_get_property_reply(host, xcb_get_property(host, 0, Xid(child), atom, atom, 0, 2), nullptr);
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->type, atom);
  EXPECT_EQ(property->format, 32);
  ASSERT_EQ(xcb_get_property_value_length(property), 8);
  const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(property));
  EXPECT_EQ(words[0], 0u) << "protocol version 0";
  // The flag is set from the start, although the window stays unmapped until SetVisible.
  EXPECT_EQ(words[1], 1u) << "XEMBED_MAPPED";
  free(property);
}

// The dark pixels of a window's first `rows` rows: how many, and the middle
// of their horizontal span.
std::pair<int, double> DarkPixels(xcb_connection_t* x, WindowHandle window, std::uint16_t width, std::uint16_t rows)
{
  // The server refuses the image of a window that does not show or is smaller than the area asked
  // for; the reply is then null and no pixel is counted.
  auto* image = xcb_get_image_reply(x,
                                    xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                  static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(window)),
                                                  0, 0, width, rows, ~0u),
                                    nullptr);
  int dark = 0;
  // The span starts inside out, so the first dark pixel sets both ends. Dark pixels from 150 to
  // 249 give 199.5; with none the result is a count of 0 and width / 2.
  int left = width, right = 0;
  // Reads four bytes per pixel without padding between rows, so the data must be at least that
  // long: 400 by 24 pixels take 38400 bytes.
  if (image != nullptr && std::size_t(xcb_get_image_data_length(image)) >= std::size_t(width) * rows * 4)
  {
    const std::uint8_t* data = xcb_get_image_data(image);
    for (int y = 0; y < rows; ++y)
      for (int px = 0; px < width; ++px)
      {
        const std::uint8_t* pixel = data + (std::size_t(y) * width + px) * 4;
        // All three colour bytes must be low, so their order does not matter; the fourth byte is
        // not looked at.
        if (pixel[0] < 0x40 && pixel[1] < 0x40 && pixel[2] < 0x40)
        {
          ++dark;
          left = std::min(left, px);
          right = std::max(right, px);
        }
      }
  }
  free(image);
  return {dark, (left + right) / 2.0};
}

TEST_F(X11Test, TheNoticeDrawsItsTextCentredWheneverItIsExposed)
{
  X11WindowSystem windows;
  const WindowHandle parent = HostWindow(640, 300);
  const WindowHandle editor = windows.CreateEditorWindow(parent, 640, 300, nullptr, {});
  ASSERT_TRUE(windows.SetVisible(editor, true));
  // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
  // and the d of the next word is one.
  const WindowHandle notice = windows.CreateNotice(editor, Rect{0, 0, 400, 200},
                                                   "LyraNexus\r\n\r\nL'\xC3\xA9"
                                                   "diteur");
  ASSERT_NE(notice, nullptr);
  xcb_aux_sync();

  // Drawn at once: the first line centred in the control, on the editor's background.
  auto [dark, centre] = DarkPixels(host, notice, 400, 24);
  // Checked before any ProcessEvents call, so the text may not depend on the loop having run.
  EXPECT_GT(dark, 20) << "no text";
  // Half of the 400 wide control, with some room for the shape of the letters.
  EXPECT_NEAR(centre, 200.0, 8.0);

  // Covered and uncovered: the run loop wakes for the exposure and the text is drawn again.
  windows.ProcessEvents();
  // Hiding and showing the host's window makes the server send an exposure for the windows inside
  // it. The queue was emptied just before, so the wake-up below comes from this.
  xcb_unmap_window(host, static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(parent)));
  xcb_map_window(host, static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(parent)));
  xcb_aux_sync();
  pollfd wake{windows.EventDescriptor(), POLLIN, 0};
  EXPECT_EQ(poll(&wake, 1, 2000), 1) << "the loop is not woken for the exposure";
  windows.ProcessEvents();
  xcb_aux_sync();
  EXPECT_GT(DarkPixels(host, notice, 400, 24).first, 20) << "not drawn again";

  // Resized: laid out for the new width.
  ASSERT_TRUE(windows.SetBounds(notice, Rect{0, 0, 600, 200}));
  // The resize and its redraw may take several rounds of events, so they are processed until the
  // centre fits. The expectation behind the loop then reports the last centre found.
  linuxtest::Eventually([&] {
    windows.ProcessEvents();
    return std::abs(DarkPixels(host, notice, 600, 24).second - 300.0) <= 8.0;
  });
  // Half of the new width of 600; a text still laid out for 400 would sit near 200.
  EXPECT_NEAR(DarkPixels(host, notice, 600, 24).second, 300.0, 8.0);
}

TEST_F(X11Test, BadParentsAndForeignWindowsFailWithoutAnXError)
{
  X11WindowSystem windows;
  int errors = 0;
  // Among the events xcb delivers, a response type of 0 marks an error, so this counts refused
  // requests that nobody collected.
  windows.SetEventHandler([&errors](const xcb_generic_event_t& event) { errors += event.response_type == 0; });
  // An id that belongs to no window on the server.
  const auto bogus = reinterpret_cast<WindowHandle>(std::uintptr_t{0x1FFFFFF});
  EXPECT_EQ(windows.CreateEditorWindow(nullptr, 100, 100, nullptr, {}), nullptr) << "the editor needs a parent";
  EXPECT_EQ(windows.CreateEditorWindow(bogus, 100, 100, nullptr, {}), nullptr);
  EXPECT_EQ(windows.CreateNotice(bogus, Rect{0, 0, 10, 10}, "x"), nullptr);
  Rect rect;
  EXPECT_FALSE(windows.ClientRect(bogus, rect));
  EXPECT_FALSE(windows.SetBounds(bogus, Rect{0, 0, 10, 10}));
  EXPECT_FALSE(windows.SetVisible(bogus, true));
  EXPECT_FALSE(windows.SetParent(bogus, nullptr));
  EXPECT_FALSE(windows.IsWindow(bogus));
  // 0 stands for no window, unlike the default of a window on a server without a resource.
  EXPECT_EQ(windows.DpiForWindow(bogus), 0u);
  // The host's own window is a window, but none of the plug-in's.
  const WindowHandle foreign = HostWindow();
  EXPECT_FALSE(windows.Destroy(foreign));
  EXPECT_FALSE(windows.PassKeyToHost(foreign, kVkSpace, true));
  EXPECT_FALSE(windows.BeginMouseDrag(foreign, [] {}));
  EXPECT_TRUE(ExistsForTheHost(foreign));
  // A round trip on the plug-in's own connection: errors of its earlier requests arrive before
  // this reply. ProcessEvents can then hand them to the counter; without the wait a late error
  // would go unnoticed.
  free(xcb_get_input_focus_reply(windows.Connection(), xcb_get_input_focus(windows.Connection()), nullptr));
  windows.ProcessEvents();
  EXPECT_EQ(errors, 0) << "a request the server refused reached the event queue";
}

// A key the page took reaches the host as the keyboard's own event, on the
// first window above ours where the host takes keys.
TEST_F(X11Test, AKeyHandedToTheHostReachesItsWindowAsTheKeyboardsEvent)
{
  X11WindowSystem windows;
  const WindowHandle frame = HostWindow();
  // Only the outer window asks for keys. The one between it and the editor does not, so the key
  // has to be passed further up than the direct parent.
  const std::uint32_t keys[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
  xcb_change_window_attributes(host, Xid(frame), XCB_CW_EVENT_MASK, keys);
  const WindowHandle editor = windows.CreateEditorWindow(HostChildWindow(frame, 300, 200), 300, 200, nullptr, {});
  ASSERT_NE(editor, nullptr);

  ASSERT_TRUE(windows.PassKeyToHost(editor, kVkSpace, true));
  ASSERT_TRUE(windows.PassKeyToHost(editor, 'A', true));
  ASSERT_TRUE(windows.PassKeyToHost(editor, kVkSpace, false));
  xcb_aux_sync();
  // The round trip before this would have brought in a key that was sent during the calls, so an
  // empty queue shows that sending is put off until ProcessEvents.
  xcb_generic_event_t* early = xcb_poll_for_event(host);
  EXPECT_EQ(early, nullptr) << "the host hears the key after the call that handed it on";
  free(early);
  pollfd wake{windows.EventDescriptor(), POLLIN, 0};
  EXPECT_EQ(poll(&wake, 1, 2000), 1) << "the loop is not woken for the key";
  windows.ProcessEvents();

  const xcb_setup_t* setup = xcb_get_setup(host);
  // Asks for the keysyms of every keycode the server has; both ends of the range count, hence the
  // + 1.
  auto* mapping = xcb_get_keyboard_mapping_reply(
      host, xcb_get_keyboard_mapping(host, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
  ASSERT_NE(mapping, nullptr);
  // Points into the mapping reply, which therefore may be freed only after the loop below.
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
  std::vector<std::pair<std::uint8_t, xcb_keysym_t>> heard; // (event type, unshifted keysym)
  linuxtest::Eventually([&] {
    while (xcb_generic_event_t* event = xcb_poll_for_event(host))
    {
      const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
      // The top bit marks an event that a client sent rather than the server made; it is masked
      // off so that both kinds compare equal.
      const std::uint8_t type = event->response_type & 0x7F;
      // The table holds a fixed number of keysyms per keycode, and the first of each group is the
      // unshifted one. With a lowest keycode of 8 and 7 keysyms each, keycode 65 starts at (65 -
      // 8) * 7 = 399.
      if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && key->event == Xid(frame))
        heard.emplace_back(type, keysyms[(key->detail - setup->min_keycode) * mapping->keysyms_per_keycode]);
      free(event);
    }
    return heard.size() >= 3;
  });
  free(mapping);
  // The calls' order is kept, and the key 'A' comes back as the unshifted 'a'.
  EXPECT_EQ(heard, (std::vector<std::pair<std::uint8_t, xcb_keysym_t>>{
                       {XCB_KEY_PRESS, ' '}, {XCB_KEY_PRESS, 'a'}, {XCB_KEY_RELEASE, ' '}}));
}

TEST_F(X11Test, DpiComesFromTheServersXftResource)
{
  X11WindowSystem windows;
  const WindowHandle window = windows.CreateEditorWindow(HostWindow(), 200, 100, nullptr, {});
  EXPECT_EQ(windows.DpiForWindow(window), kDefaultDpi) << "no resource: 96";
  // The resource is found behind other lines, with a tab or a space before its value; 120.4
  // becomes 120, and a value that is no number gives the default of 96.
  for (const auto& [resources, dpi] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"Xft.antialias:\t1\nXft.dpi:\t144\n", 144u}, {"Xft.dpi: 120.4", 120u}, {"Xft.dpi:\tlarge\n", 96u}})
  {
    xcb_change_property(host, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(resources.size()), resources.data());
    xcb_aux_sync();
    // The same window is asked each time, so a changed resource must show without making a new
    // window.
    EXPECT_EQ(windows.DpiForWindow(window), dpi) << resources;
  }
  // The root window is shared by the suite's tests, so the resource must go, or later ones would
  // find a DPI other than the default.
  xcb_delete_property(host, root, XCB_ATOM_RESOURCE_MANAGER);
  xcb_aux_sync();
}

// Uses no fixture, so no server is needed. The variable is cleared before the window system is
// made, and each call must then report failure by its own empty result: null, 0, false or -1.
TEST(X11HeadlessTest, WithoutADisplayNoWindowIsMadeAndInputFails)
{
  linuxtest::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  X11WindowSystem windows;
  X11Input input(windows);
  const auto someWindow = reinterpret_cast<WindowHandle>(std::uintptr_t{0x200001});
  EXPECT_EQ(windows.CreateEditorWindow(someWindow, 100, 100, nullptr, {}), nullptr) << "no X window without a display";
  EXPECT_EQ(windows.CreateNotice(someWindow, Rect{0, 0, 10, 10}, "x"), nullptr);
  EXPECT_EQ(windows.CreateParkingWindow(nullptr), nullptr);
  EXPECT_EQ(windows.DpiForWindow(nullptr), 0u);
  EXPECT_EQ(windows.ScreenDpi(), 0u);
  Rect area;
  EXPECT_FALSE(windows.WorkArea(area));
  EXPECT_EQ(windows.Connection(), nullptr);
  Point cursor;
  EXPECT_FALSE(input.CursorPos(cursor));
  EXPECT_FALSE(input.PrimaryButtonDown());
  EXPECT_EQ(input.KeyForCharacter('a'), -1);
}

} // namespace
