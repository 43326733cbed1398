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
    if (HasFatalFailure())
      return;
    host = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(host), 0);
    root = xcb_setup_roots_iterator(xcb_get_setup(host)).data->root;
    messages.clear();
  }
  void TearDown() override
  {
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
    xcb_aux_sync();
    return reinterpret_cast<WindowHandle>(static_cast<std::uintptr_t>(id));
  }
  void xcb_aux_sync() { free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr)); }
  bool ExistsForTheHost(WindowHandle window)
  {
    auto* reply = xcb_get_window_attributes_reply(
        host, xcb_get_window_attributes(host, static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(window))),
        nullptr);
    free(reply);
    return reply != nullptr;
  }

  static LResult Procedure(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
  {
    messages.push_back({window, message, wParam, lParam});
    return 0;
  }
  void Register(X11WindowSystem& windows)
  {
    WindowClass windowClass("LnTestWindow", &Procedure);
    windowClass.background = Rgb{241, 238, 230};
    ASSERT_TRUE(windows.RegisterWindowClass(windowClass));
    EXPECT_FALSE(windows.RegisterWindowClass(windowClass)) << "a name registers once";
  }
  static WindowSpec Child(WindowHandle parent, std::int32_t width = 200, std::int32_t height = 100)
  {
    WindowSpec spec;
    spec.className = "LnTestWindow";
    spec.style = kWsChild | kWsVisible;
    spec.width = width;
    spec.height = height;
    spec.parent = parent;
    return spec;
  }

  struct Message
  {
    WindowHandle window;
    std::uint32_t message;
    WParam wParam;
    LParam lParam;
  };
  static inline std::vector<Message> messages;
  xcb_connection_t* host = nullptr;
  xcb_window_t root = 0;
};

TEST_F(X11Test, AChildWindowLivesInTheHostWindowAndFollowsItsSize)
{
  X11WindowSystem windows;
  Register(windows);
  const WindowHandle parent = HostWindow();
  const WindowHandle child = windows.Create(Child(parent));
  ASSERT_NE(child, nullptr);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().message, kWmCreate);
  EXPECT_TRUE(ExistsForTheHost(child)) << "a real X window";
  EXPECT_TRUE(windows.IsWindow(child));
  EXPECT_TRUE(windows.IsWindow(parent)) << "the host's window is a window too";
  EXPECT_EQ(windows.GetParent(child), parent);
  EXPECT_TRUE(windows.IsChild(parent, child));
  EXPECT_FALSE(windows.IsChild(child, parent));
  EXPECT_EQ(windows.GetParent(parent), nullptr) << "top level";
  EXPECT_TRUE(windows.IsVisible(child));

  Rect client;
  ASSERT_TRUE(windows.ClientRect(child, client));
  EXPECT_EQ(client, (Rect{0, 0, 200, 100}));
  EXPECT_TRUE(windows.SetPosition(child, 0, 0, 640, 480, kSwpNoZOrder | kSwpNoActivate));
  ASSERT_TRUE(windows.ClientRect(child, client));
  EXPECT_EQ(client, (Rect{0, 0, 640, 480}));
  EXPECT_TRUE(windows.SetPosition(child, 5, 5, 1, 1, kSwpNoSize));
  ASSERT_TRUE(windows.ClientRect(child, client));
  EXPECT_EQ(client, (Rect{0, 0, 640, 480})) << "no size change with kSwpNoSize";

  EXPECT_TRUE(windows.Show(child, false)) << "it was visible";
  EXPECT_FALSE(windows.IsVisible(child));
  EXPECT_FALSE(windows.Show(child, true));
  EXPECT_TRUE(windows.IsVisible(child));

  // Visible means the whole chain up is mapped.
  const WindowHandle hiddenHost = HostWindow(100, 100, false);
  ASSERT_TRUE(windows.SetParent(child, hiddenHost));
  EXPECT_EQ(windows.GetParent(child), hiddenHost);
  EXPECT_FALSE(windows.IsVisible(child));

  messages.clear();
  EXPECT_TRUE(windows.Destroy(child));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, kWmDestroy);
  EXPECT_FALSE(windows.IsWindow(child));
  EXPECT_FALSE(ExistsForTheHost(child));
  EXPECT_FALSE(windows.Destroy(child));
  EXPECT_TRUE(windows.IsWindow(parent)) << "the host's window stays";
}

// An embedder (the SDK's editor host, VSTGUI's peers) reads the XEmbed
// information of the window the plug-in creates in its parent as soon as it
// learns of the window, and refuses the editor without it.
TEST_F(X11Test, AChildWindowCarriesTheXEmbedInformationWhenCreated)
{
  X11WindowSystem windows;
  Register(windows);
  const WindowHandle child = windows.Create(Child(HostWindow()));
  ASSERT_NE(child, nullptr);
  auto* atomReply = xcb_intern_atom_reply(host, xcb_intern_atom(host, 1, 12, "_XEMBED_INFO"), nullptr);
  ASSERT_NE(atomReply, nullptr);
  const xcb_atom_t atom = atomReply->atom;
  free(atomReply);
  ASSERT_NE(atom, static_cast<xcb_atom_t>(XCB_ATOM_NONE)) << "the plug-in names the atom";
  auto* property = xcb_get_property_reply(
      host,
      xcb_get_property(host, 0, static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(child)), atom, atom, 0, 2),
      nullptr);
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->type, atom);
  EXPECT_EQ(property->format, 32);
  ASSERT_EQ(xcb_get_property_value_length(property), 8);
  const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(property));
  EXPECT_EQ(words[0], 0u) << "protocol version 0";
  EXPECT_EQ(words[1], 1u) << "XEMBED_MAPPED";
  free(property);
}

// The dark pixels of a window's first `rows` rows: how many, and the middle
// of their horizontal span.
std::pair<int, double> DarkPixels(xcb_connection_t* x, WindowHandle window, std::uint16_t width, std::uint16_t rows)
{
  auto* image = xcb_get_image_reply(x,
                                    xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                  static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(window)),
                                                  0, 0, width, rows, ~0u),
                                    nullptr);
  int dark = 0;
  int left = width, right = 0;
  if (image != nullptr && std::size_t(xcb_get_image_data_length(image)) >= std::size_t(width) * rows * 4)
  {
    const std::uint8_t* data = xcb_get_image_data(image);
    for (int y = 0; y < rows; ++y)
      for (int px = 0; px < width; ++px)
      {
        const std::uint8_t* pixel = data + (std::size_t(y) * width + px) * 4;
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
  const WindowHandle notice = windows.CreateNotice(editor, Rect{0, 0, 400, 200},
                                                   "LyraNexus\r\n\r\nL'\xC3\xA9"
                                                   "diteur");
  ASSERT_NE(notice, nullptr);
  xcb_aux_sync();

  // Drawn at once: the first line centred in the control, on the editor's background.
  auto [dark, centre] = DarkPixels(host, notice, 400, 24);
  EXPECT_GT(dark, 20) << "no text";
  EXPECT_NEAR(centre, 200.0, 8.0);

  // Covered and uncovered: the run loop wakes for the exposure and the text is drawn again.
  windows.ProcessEvents();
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
  linuxtest::Eventually([&] {
    windows.ProcessEvents();
    return std::abs(DarkPixels(host, notice, 600, 24).second - 300.0) <= 8.0;
  });
  EXPECT_NEAR(DarkPixels(host, notice, 600, 24).second, 300.0, 8.0);
}

TEST_F(X11Test, BadParentsAndForeignWindowsFailWithoutAnXError)
{
  X11WindowSystem windows;
  Register(windows);
  const auto bogus = reinterpret_cast<WindowHandle>(std::uintptr_t{0x1FFFFFF});
  EXPECT_EQ(windows.Create(Child(nullptr)), nullptr) << "a child needs a parent";
  EXPECT_EQ(windows.Create(Child(bogus)), nullptr);
  WindowSpec unknown = Child(HostWindow());
  unknown.className = "NoSuchClass";
  EXPECT_EQ(windows.Create(unknown), nullptr);
  Rect rect;
  EXPECT_FALSE(windows.ClientRect(bogus, rect));
  EXPECT_FALSE(windows.SetPosition(bogus, 0, 0, 10, 10, 0));
  EXPECT_FALSE(windows.SetParent(bogus, nullptr));
  EXPECT_FALSE(windows.IsWindow(bogus));
  EXPECT_EQ(windows.DpiForWindow(bogus), 0u);
  // The host's own window has no procedure of ours: nothing to post to.
  EXPECT_FALSE(windows.Post(HostWindow(), kWmApp, 0, 0));
}

TEST_F(X11Test, DpiComesFromTheServersXftResource)
{
  X11WindowSystem windows;
  Register(windows);
  const WindowHandle window = windows.Create(Child(HostWindow()));
  EXPECT_EQ(windows.DpiForWindow(window), kDefaultDpi) << "no resource: 96";
  for (const auto& [resources, dpi] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"Xft.antialias:\t1\nXft.dpi:\t144\n", 144u}, {"Xft.dpi: 120.4", 120u}, {"Xft.dpi:\tlarge\n", 96u}})
  {
    xcb_change_property(host, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(resources.size()), resources.data());
    xcb_aux_sync();
    EXPECT_EQ(windows.DpiForWindow(window), dpi) << resources;
  }
  xcb_delete_property(host, root, XCB_ATOM_RESOURCE_MANAGER);
  xcb_aux_sync();
}

TEST(X11HeadlessTest, WithoutADisplayNoWindowExistsAndInputFails)
{
  linuxtest::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  X11WindowSystem windows;
  X11Input input(windows);
  ASSERT_TRUE(windows.RegisterWindowClass(
      WindowClass("Headless", [](WindowHandle, std::uint32_t, WParam, LParam) -> LResult { return 0; })));
  WindowSpec spec;
  spec.className = "Headless";
  EXPECT_EQ(windows.Create(spec), nullptr) << "no X window without a display";
  EXPECT_EQ(windows.CreateParkingWindow(nullptr), nullptr);
  EXPECT_EQ(windows.DpiForWindow(nullptr), 0u);
  Point cursor;
  EXPECT_FALSE(input.CursorPos(cursor));
  EXPECT_EQ(input.ScanCodeForKey(kVkSpace), 0u);
  EXPECT_EQ(input.KeyForCharacter('a'), -1);
}

} // namespace
