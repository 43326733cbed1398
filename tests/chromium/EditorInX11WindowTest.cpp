// The editor inside a host's X11 window: an X server under Xvfb, the plug-in
// on the real X11 window system, the view attached to a top-level window of
// this test's own connection as a VST3 host attaches it, and the windowed
// Chromium showing the fixture web app embedded in that window.

#include "AppServer.h"
#include "EditorHost.h"
#include "PngImage.h"

#include "../linux/HostRunLoop.h"
#include "../linux/LinuxFixtures.h"

#include "platform/linux/X11WindowSystem.h"
#include "vst3/RunLoopTimers.h"

#include "pluginterfaces/gui/iplugview.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <thread>

using namespace Steinberg;
using chromiumtest::EditorHost;
using chromiumtest::EditorPlugin;
using chromiumtest::kAppAddress;

namespace
{

constexpr const char* kEmbedType = "X11EmbedWindowID";
constexpr const char* kBrowserClassPrefix = "LyranexusEditor-";

// The SDK's interfaces have no virtual destructor by design.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

using CountingRunLoop = linuxtest::HostRunLoop;

platform::chromium::ChromiumBrowserEngine* servedEngine = nullptr;

class EditorInX11Window : public linuxtest::XvfbSuite, public EditorHost
{
protected:
  void SetUp() override
  {
    XvfbSuite::SetUp();
    if (!chromiumtest::ChromiumCanRun())
      return;
    const chromiumtest::AppServerShare& server = chromiumtest::AppServerShare::Get();
    ASSERT_TRUE(server.Ready()) << "the app server did not start";
    if (!chromiumtest::ConnectToDisplay(host, root))
      return;
    windows = std::make_unique<platform::linuxos::X11WindowSystem>();
    previousWindows = platform::Install(static_cast<platform::WindowSystem*>(windows.get()));
    engine = chromiumtest::AppEngine(server.Port(), server.Spki(), true);
    previousEngine = platform::Install(static_cast<platform::BrowserEngine*>(engine.get()));
  }

  void TearDown() override
  {
    for (IPlugView* view : views)
      view->release();
    views.clear();
    ReleasePlugins();
    if (engine)
    {
      platform::Install(previousEngine);
      engine.reset();
    }
    if (windows)
    {
      platform::Install(previousWindows);
      windows.reset();
    }
    if (host != nullptr)
      xcb_disconnect(host);
  }

  void PollBrowsers() override
  {
    if (hostLoop)
      hostLoop->Turn(5);
    else
      engine->Poll(5);
    windows->ProcessEvents();
  }

  // From now on the engine is served as the module serves it: by the
  // host's run loop (`loop`), through the run-loop timers.
  void ServeOnRunLoop(CountingRunLoop& loop)
  {
    hostLoop = &loop;
    runLoopTimers.AdoptRunLoop(&loop);
    runLoopTimers.AddHolder(); // as the instances do with the module's
    servedEngine = engine.get();
    engine->ServeOn({
        .watch = [this](int descriptor) { runLoopTimers.WatchDescriptor(descriptor, [] { servedEngine->Poll(0); }); },
        .unwatch = [this](int descriptor) { runLoopTimers.UnwatchDescriptor(descriptor); },
        .wake =
            [this](bool timed) {
              if (timed)
                turns = runLoopTimers.SetThreadTimer(10, [](platform::TimerId) { servedEngine->Poll(0); });
              else
                runLoopTimers.KillThreadTimer(turns);
            },
    });
  }

  // A mapped top-level window of the host.
  xcb_window_t HostFrame(std::uint16_t width, std::uint16_t height)
  {
    const xcb_window_t id = xcb_generate_id(host);
    const std::uint32_t background[] = {0x000000};
    xcb_create_window(host, XCB_COPY_FROM_PARENT, id, root, 0, 0, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, background);
    xcb_map_window(host, id);
    Sync();
    return id;
  }
  void Sync() { free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr)); }

  // The view of a new plug-in, attached to `frame` as a VST3 host does.
  IPlugView* AttachView(EditorPlugin& plugin, xcb_window_t frame)
  {
    IPlugView* view = plugin.createView(Vst::ViewType::kEditor);
    if (view == nullptr)
      return nullptr;
    views.push_back(view);
    EXPECT_EQ(view->isPlatformTypeSupported(kEmbedType), kResultTrue);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame)), kEmbedType), kResultOk);
    return view;
  }

  std::optional<nlohmann::json> Eval(EditorPlugin& plugin, const std::string& script)
  {
    bool called = false;
    std::optional<nlohmann::json> result;
    plugin.RunScript(script, [&](const std::string& json) {
      called = true;
      result = nlohmann::json::parse(json, nullptr, false);
    });
    if (!Until([&] { return called; }, std::chrono::seconds(5)))
      return std::nullopt;
    return result;
  }

  std::string ClassOf(xcb_window_t window)
  {
    auto* reply = xcb_get_property_reply(
        host, xcb_get_property(host, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    std::string value;
    if (reply != nullptr)
    {
      value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                   std::size_t(xcb_get_property_value_length(reply)));
      free(reply);
    }
    return value.substr(value.find('\0') == std::string::npos ? value.size() : value.find('\0') + 1);
  }

  std::vector<xcb_window_t> Children(xcb_window_t window)
  {
    std::vector<xcb_window_t> found;
    if (auto* tree = xcb_query_tree_reply(host, xcb_query_tree(host, window), nullptr))
    {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      found.assign(children, children + xcb_query_tree_children_length(tree));
      free(tree);
    }
    return found;
  }

  // The browser windows anywhere under `window`.
  std::vector<xcb_window_t> BrowserWindows(xcb_window_t window)
  {
    std::vector<xcb_window_t> found;
    for (xcb_window_t child : Children(window))
    {
      if (ClassOf(child).rfind(kBrowserClassPrefix, 0) == 0)
        found.push_back(child);
      for (xcb_window_t deeper : BrowserWindows(child))
        found.push_back(deeper);
    }
    return found;
  }

  bool Viewable(xcb_window_t window)
  {
    auto* attributes = xcb_get_window_attributes_reply(host, xcb_get_window_attributes(host, window), nullptr);
    const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return viewable;
  }

  // The app loaded, announced itself (a message from the page) and shows
  // in a browser window inside `frame`.
  ::testing::AssertionResult AppShownIn(EditorPlugin& plugin, xcb_window_t frame)
  {
    if (!Until([&] { return plugin.pageReady; }))
      return ::testing::AssertionFailure() << "the app did not announce itself";
    if (Eval(plugin, "location.href") != kAppAddress)
      return ::testing::AssertionFailure() << "the page is not the app";
    if (!Until([&] {
          const auto inside = BrowserWindows(frame);
          return inside.size() == 1 && Viewable(inside[0]);
        }))
      return ::testing::AssertionFailure() << "no browser window is shown inside the host's window";
    return ::testing::AssertionSuccess();
  }

  // The host window's pixels as the X server has them.
  chromiumtest::Image Screenshot(xcb_window_t window, std::uint16_t width, std::uint16_t height)
  {
    chromiumtest::Image image;
    auto* reply = xcb_get_image_reply(
        host, xcb_get_image(host, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
    if (reply == nullptr)
      return image;
    // 24-bit depth: 32 bits a pixel, blue first.
    const std::uint8_t* data = xcb_get_image_data(reply);
    const auto length = std::size_t(xcb_get_image_data_length(reply));
    if (length >= std::size_t(width) * height * 4)
    {
      image.width = width;
      image.height = height;
      for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        image.pixels.push_back(std::uint32_t(data[i * 4 + 2]) << 16 | std::uint32_t(data[i * 4 + 1]) << 8 |
                               data[i * 4]);
    }
    free(reply);
    return image;
  }

  // A real click at a point of the screen, as the X server delivers a user's.
  void Click(std::int16_t x, std::int16_t y, std::uint8_t button = 1)
  {
    xcb_test_fake_input(host, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
    xcb_test_fake_input(host, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(host, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }

  // Real keys pressed in order and released in reverse, as a user's chord.
  void PressChord(const std::vector<xcb_keysym_t>& keysyms)
  {
    std::vector<xcb_keycode_t> keys;
    for (const xcb_keysym_t keysym : keysyms)
    {
      keys.push_back(KeyCodeOf(keysym));
      ASSERT_NE(keys.back(), 0) << std::hex << keysym;
    }
    for (const xcb_keycode_t key : keys)
      xcb_test_fake_input(host, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
      xcb_test_fake_input(host, XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }

  xcb_atom_t Atom(const char* name)
  {
    auto* reply = xcb_intern_atom_reply(host, xcb_intern_atom(host, 0, std::uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : XCB_NONE;
    free(reply);
    return value;
  }

  // Two instances, each in a host window of its own showing its page, each
  // page marked with its instance's name.
  void ShowTwo(xcb_window_t& first, xcb_window_t& second, EditorPlugin*& one, EditorPlugin*& two)
  {
    first = HostFrame(900, 600);
    second = HostFrame(900, 600);
    one = PreparePlugin();
    two = PreparePlugin();
    ASSERT_NE(AttachView(*one, first), nullptr);
    ASSERT_NE(AttachView(*two, second), nullptr);
    ASSERT_TRUE(AppShownIn(*one, first));
    ASSERT_TRUE(AppShownIn(*two, second));
    ASSERT_EQ(Eval(*one, "window.mine = 'one'"), "one");
    ASSERT_EQ(Eval(*two, "window.mine = 'two'"), "two");
  }

  // A window manager's close: WM_DELETE_WINDOW through WM_PROTOCOLS.
  void CloseAsAWindowManager(xcb_window_t window)
  {
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = window;
    close.type = Atom("WM_PROTOCOLS");
    close.data.data32[0] = Atom("WM_DELETE_WINDOW");
    close.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(host, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
    Sync();
  }
  // The screen shows the host's window alone, one browser window inside it
  // and that window showing the app from its first row (its red header
  // from edge to edge): no other window, menu or tool of the browser's.
  bool OnlyTheAppShows(xcb_window_t frame)
  {
    for (const xcb_window_t top : Children(root))
      if (top != frame && Viewable(top))
        return false;
    const std::vector<xcb_window_t> inside = BrowserWindows(frame);
    if (std::count_if(inside.begin(), inside.end(), [&](xcb_window_t w) { return Viewable(w); }) != 1)
      return false;
    const chromiumtest::Image image = Screenshot(frame, 900, 600);
    return image.width == 900 && image.pixels[2 * 900 + 5] == 0xE63946 && image.pixels[2 * 900 + 890] == 0xE63946;
  }

  // A window's title as its client names it (_NET_WM_NAME).
  std::string Title(xcb_window_t window)
  {
    auto* atom = xcb_intern_atom_reply(host, xcb_intern_atom(host, 0, 12, "_NET_WM_NAME"), nullptr);
    std::string value;
    if (atom != nullptr)
    {
      if (auto* reply = xcb_get_property_reply(
              host, xcb_get_property(host, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr))
      {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     std::size_t(xcb_get_property_value_length(reply)));
        free(reply);
      }
      free(atom);
    }
    return value;
  }

  xcb_window_t Focused()
  {
    auto* focus = xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr);
    const xcb_window_t window = focus != nullptr ? focus->focus : 0;
    free(focus);
    return window;
  }

  // The key code of an unshifted keysym on the server's keyboard.
  xcb_keycode_t KeyCodeOf(xcb_keysym_t keysym)
  {
    const xcb_setup_t* setup = xcb_get_setup(host);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_keycode_t found = 0;
    if (auto* mapping = xcb_get_keyboard_mapping_reply(
            host, xcb_get_keyboard_mapping(host, setup->min_keycode, std::uint8_t(count)), nullptr))
    {
      const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
      for (int key = 0; key < count && found == 0; ++key)
        if (keysyms[key * mapping->keysyms_per_keycode] == keysym)
          found = xcb_keycode_t(setup->min_keycode + key);
      free(mapping);
    }
    return found;
  }

  // Clicks into the page and waits until the page has the keyboard.
  ::testing::AssertionResult FocusThePage(xcb_window_t frame)
  {
    Click(450, 300);
    const xcb_window_t browserWindow = BrowserWindows(frame).at(0);
    if (!Until([&] { return Focused() == browserWindow; }, std::chrono::seconds(5)))
      return ::testing::AssertionFailure() << "the click did not give the page the keyboard";
    return ::testing::AssertionSuccess();
  }

  xcb_connection_t* host = nullptr;
  xcb_window_t root = 0;
  std::unique_ptr<platform::linuxos::X11WindowSystem> windows;
  std::unique_ptr<platform::chromium::ChromiumBrowserEngine> engine;
  platform::WindowSystem* previousWindows = nullptr;
  platform::BrowserEngine* previousEngine = nullptr;
  std::vector<IPlugView*> views;
  CountingRunLoop* hostLoop = nullptr;
  platform::runloop::RunLoopTimers runLoopTimers;
  platform::TimerId turns = 0;
};

} // namespace

TEST_F(EditorInX11Window, AppAppearsInsideTheHostWindowAndItsMessagesReachThePlugin)
{
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin();
  ASSERT_NE(AttachView(plugin, frame), nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));

  // A song the page sends arrives in the plug-in.
  Eval(plugin, "app.sendSong(4, [[0.5, 0x90, 60, 100], [1.5, 0x80, 60, 0]])");
  EXPECT_TRUE(Until([&] { return !plugin.SavedSong().empty(); }));

  // What the host's window shows: the app's header among many colours.
  std::set<std::uint32_t> colours;
  chromiumtest::Image image;
  Until([&] {
    image = Screenshot(frame, 900, 600);
    colours = std::set<std::uint32_t>(image.pixels.begin(), image.pixels.end());
    return colours.count(0xE63946) != 0 && colours.size() > 8;
  });
  ASSERT_EQ(image.width, 900u);
  std::filesystem::create_directories(LN_ARTIFACT_DIR);
  const auto png = chromiumtest::EncodePng(image);
  std::ofstream(LN_ARTIFACT_DIR "/editor-x11-window.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  EXPECT_GT(colours.size(), 8u);
  EXPECT_TRUE(colours.count(0xE63946)) << "the app's header is not in the host's window";
}

TEST_F(EditorInX11Window, ClickGivesThePageTheKeyboardAndReachesIt)
{
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin();
  ASSERT_NE(AttachView(plugin, frame), nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  // The host has the keyboard.
  xcb_set_input_focus(host, XCB_INPUT_FOCUS_PARENT, frame, XCB_CURRENT_TIME);
  Eval(plugin, "window.clicks = 0; addEventListener('mousedown', () => ++window.clicks)");

  EXPECT_TRUE(FocusThePage(frame));
  EXPECT_TRUE(Until([&] { return Eval(plugin, "window.clicks") == 1; }, std::chrono::seconds(5)));
}

TEST_F(EditorInX11Window, AClickInThePageHoldsNoGrabWhileTheHostIsBusy)
{
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin();
  ASSERT_NE(AttachView(plugin, frame), nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  // The page names its window once it has taken a click's release.
  Eval(plugin, "window.clicks = 0; addEventListener('mousedown', () => ++window.clicks);"
               "addEventListener('mouseup', () => document.title = 'released')");
  for (int i = 0; i < 5; ++i)
    Turn();
  const xcb_window_t browserWindow = BrowserWindows(frame).at(0);

  // Another program's window beside the editor.
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(other), 0);
  const xcb_window_t otherWindow = xcb_generate_id(other);
  const std::uint32_t mask[] = {XCB_EVENT_MASK_BUTTON_PRESS};
  xcb_create_window(other, XCB_COPY_FROM_PARENT, otherWindow, root, 940, 640, 60, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
  xcb_map_window(other, otherWindow);
  free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

  // The host's UI thread is busy from here on: nothing of the plug-in runs.
  // One click into the page, then one on the other program.
  Click(450, 300);
  // The browser itself holds the pointer while it handles the press, until
  // it has the release (a drag's capture), as any X client may. A user's
  // next click comes long after; the test's would come within that moment.
  // The new title is set after the browser has let go.
  EXPECT_TRUE(chromiumtest::Until([&] { return Title(browserWindow) == "released"; },
                                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); },
                                  std::chrono::seconds(10)))
      << "the page did not take the click while the host was busy";
  Click(970, 670);
  bool heard = false;
  // Before, a grab held the pointer until the host's thread ran again:
  // nothing came, however long it waited.
  for (int i = 0; i < 1000 && !heard; ++i)
  {
    while (xcb_generic_event_t* event = xcb_poll_for_event(other))
    {
      heard = heard || (event->response_type & 0x7F) == XCB_BUTTON_PRESS;
      free(event);
    }
    if (!heard)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  xcb_disconnect(other);
  EXPECT_TRUE(heard) << "the other program got no click while the host was busy";

  // The click went to the page all the same, untouched.
  EXPECT_TRUE(Until([&] { return Eval(plugin, "window.clicks") == 1; }, std::chrono::seconds(5)));
}

TEST_F(EditorInX11Window, SpaceTypedInThePageReachesTheHostAsAKey)
{
  const xcb_window_t frame = HostFrame(900, 600);
  // The host takes keys on its window, as a toolkit's top-level does.
  const std::uint32_t keys[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
  xcb_change_window_attributes(host, frame, XCB_CW_EVENT_MASK, keys);
  EditorPlugin& plugin = *PreparePlugin();
  ASSERT_NE(AttachView(plugin, frame), nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  ASSERT_TRUE(FocusThePage(frame));
  Eval(plugin, "window.keys = []; addEventListener('keydown', e => keys.push(e.key))");
  while (xcb_generic_event_t* event = xcb_poll_for_event(host))
    free(event);

  // The user presses the space bar on the real keyboard.
  const xcb_keycode_t space = KeyCodeOf(' ');
  ASSERT_NE(space, 0);
  xcb_test_fake_input(host, XCB_KEY_PRESS, space, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(host, XCB_KEY_RELEASE, space, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
  EXPECT_TRUE(Until([&] { return Eval(plugin, "keys.join()") == " "; }, std::chrono::seconds(5)))
      << "the page did not get the key";

  // The host hears the space bar on its window, press and release.
  std::vector<std::uint8_t> heard;
  Until(
      [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(host))
        {
          const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
          const std::uint8_t type = event->response_type & 0x7F;
          if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && key->event == frame && key->detail == space)
            heard.push_back(type);
          free(event);
        }
        return heard.size() >= 2;
      },
      std::chrono::seconds(5));
  EXPECT_EQ(heard, (std::vector<std::uint8_t>{XCB_KEY_PRESS, XCB_KEY_RELEASE}));
}

TEST_F(EditorInX11Window, PageZoomLaysThePageOutAtTheZoom)
{
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin();
  ASSERT_NE(AttachView(plugin, frame), nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  // A square of 100 CSS pixels in the page's top left corner.
  Eval(plugin, "var s = document.createElement('div'); s.style.cssText = 'position:fixed;left:0;top:0;width:100px;"
               "height:100px;background:#00ff00;z-index:9'; document.body.appendChild(s); 1");

  for (const int percent : {150, 50, 200, 100})
  {
    SCOPED_TRACE(testing::Message() << percent << " %");
    Eval(plugin, "app.send(103, new Uint8Array(new Int32Array([" + std::to_string(percent) + "]).buffer)); 1");
    const double zoom = percent / 100.0;
    // Laid out at the zoom: the page is narrower in CSS pixels...
    std::optional<nlohmann::json> inner;
    EXPECT_TRUE(Until([&] {
      inner = Eval(plugin, "innerWidth");
      return inner && inner->is_number() && std::abs(inner->get<double>() - 900 / zoom) <= 1.0;
    })) << (inner ? inner->dump() : "no answer");
    // ...and its square measures 100 times the zoom on the screen.
    int measured = 0;
    Until([&] {
      const chromiumtest::Image image = Screenshot(frame, 900, 600);
      measured = 0;
      for (std::uint32_t x = 0; x < image.width; ++x)
        measured += image.pixels[20 * image.width + x] == 0x00FF00 ? 1 : 0;
      return std::abs(measured - 100 * zoom) <= 1.0;
    });
    EXPECT_NEAR(measured, 100 * zoom, 1.0);
  }
}

TEST_F(EditorInX11Window, AKilledBrowserLeavesADrawnNoticeAndTheNextOpenANewBrowser)
{
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin();
  IPlugView* view = AttachView(plugin, frame);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  const std::vector<pid_t> groups = engine->ProcessGroups();
  ASSERT_EQ(groups.size(), 1u);

  // The browser is killed, as the system's out-of-memory killer or a crash would.
  ::kill(groups[0], SIGKILL);
  EXPECT_TRUE(chromiumtest::NoneLeft(groups[0]));

  // The host's window shows the notice: dark text on the editor's background,
  // its first line centred, and again after the host resizes the editor.
  const auto textSpan = [&](std::uint16_t width, std::uint16_t height) {
    const chromiumtest::Image image = Screenshot(frame, width, height);
    std::uint32_t left = width, right = 0;
    std::size_t dark = 0, background = 0;
    for (std::uint32_t y = 0; y < image.height && y < 30; ++y)
      for (std::uint32_t x = 0; x < image.width; ++x)
      {
        const std::uint32_t pixel = image.pixels[y * image.width + x];
        background += pixel == 0xF1EEE6 ? 1 : 0;
        if (pixel == 0x000000)
        {
          ++dark;
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    // The frame's own black would show as a full row, not as text.
    const bool text = dark > 20 && dark < image.width * 10 && background > image.width * 10;
    return text ? std::optional<double>((left + right) / 2.0) : std::nullopt;
  };
  std::optional<double> centre;
  EXPECT_TRUE(Until([&] { return (centre = textSpan(900, 600)).has_value(); }, std::chrono::seconds(10)))
      << "no notice in the host's window";
  EXPECT_NEAR(centre.value_or(0.0), 450.0, 12.0);

  const std::uint32_t size[] = {700, 480};
  xcb_configure_window(host, frame, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  Sync();
  ViewRect rect(0, 0, 700, 480);
  ASSERT_EQ(view->onSize(&rect), kResultOk);
  EXPECT_TRUE(Until([&] {
    centre = textSpan(700, 480);
    return centre && std::abs(*centre - 350.0) <= 12.0;
  })) << "the notice was not laid out anew for the new width";

  // The user closes the editor and opens it again: a new browser shows the app.
  plugin.pageReady = false;
  ASSERT_EQ(view->removed(), kResultOk);
  ASSERT_NE(AttachView(plugin, frame), nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  const std::vector<pid_t> fresh = engine->ProcessGroups();
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(fresh[0], groups[0]);
}

TEST_F(EditorInX11Window, HostResizeResizesThePage)
{
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin(); // a plug-in whose editor the host may resize
  IPlugView* view = AttachView(plugin, frame);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  // The browser's window fills the plug-in's exactly: a child reaching beyond
  // its parent would have its right and bottom edges cut off.
  const auto fit = [&] {
    const auto browsers = BrowserWindows(frame);
    if (browsers.size() != 1)
      return std::string("no browser window");
    const auto geometry = [&](xcb_window_t w) {
      auto* g = xcb_get_geometry_reply(host, xcb_get_geometry(host, w), nullptr);
      std::string text = g == nullptr ? "?"
                                      : std::to_string(g->width) + "x" + std::to_string(g->height) +
                                            (g->border_width != 0 ? " border" : "") + "+" + std::to_string(g->x) + "+" +
                                            std::to_string(g->y);
      free(g);
      return text;
    };
    auto* tree = xcb_query_tree_reply(host, xcb_query_tree(host, browsers[0]), nullptr);
    const xcb_window_t pluginWindow = tree != nullptr ? tree->parent : 0;
    free(tree);
    return geometry(browsers[0]) + " in " + geometry(pluginWindow);
  };
  std::optional<nlohmann::json> inner;
  ASSERT_TRUE(Until([&] {
    return (inner = Eval(plugin, "[innerWidth, innerHeight]")) == nlohmann::json({900, 600});
  })) << (inner ? inner->dump() : "no answer");
  EXPECT_EQ(fit(), "900x600+0+0 in 900x600+0+0");

  // The host resizes its window, then tells the view.
  const std::uint32_t size[] = {700, 480};
  xcb_configure_window(host, frame, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  Sync();
  ViewRect rect(0, 0, 700, 480);
  ASSERT_EQ(view->onSize(&rect), kResultOk);
  EXPECT_TRUE(Until([&] {
    return (inner = Eval(plugin, "[innerWidth, innerHeight]")) == nlohmann::json({700, 480});
  })) << (inner ? inner->dump() : "no answer");
  EXPECT_TRUE(Until([&] { return fit() == "700x480+0+0 in 700x480+0+0"; })) << fit();
}

TEST_F(EditorInX11Window, ClosingAndReopeningTheEditorKeepsThePage)
{
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin();
  IPlugView* view = AttachView(plugin, frame);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  ASSERT_EQ(Eval(plugin, "window.kept = 'still here'"), "still here");
  const std::vector<pid_t> groups = engine->ProcessGroups();

  // Closed: nothing of the browser left in the host's window.
  EXPECT_EQ(view->removed(), kResultOk);
  for (int i = 0; i < 20; ++i)
    Turn();
  EXPECT_TRUE(BrowserWindows(frame).empty());

  // Reopened in a new view: the same browser and page, shown again.
  ASSERT_NE(AttachView(plugin, frame), nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  EXPECT_EQ(Eval(plugin, "window.kept"), "still here");
  EXPECT_EQ(engine->ProcessGroups(), groups);
}

// Served by the host's run loop, the browser wakes the host only when its
// pipe or its window has something to say: with the editor closed and the
// page idle, the run loop's timers are never called, and the page still
// answers at once.
TEST_F(EditorInX11Window, AClosedEditorCostsTheRunLoopNoTimerCall)
{
  CountingRunLoop loop;
  ServeOnRunLoop(loop);
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin();
  IPlugView* view = AttachView(plugin, frame);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  EXPECT_EQ(view->removed(), kResultOk);

  // Once the browser has settled, a second of nothing happening.
  ASSERT_TRUE(Until([&] { return !loop.HasTimers(); }, std::chrono::seconds(10)));
  const int before = loop.TimerCalls();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until)
    Turn();
  EXPECT_EQ(loop.TimerCalls(), before);
  EXPECT_TRUE(!loop.HasTimers());
  EXPECT_EQ(Eval(plugin, "1 + 1"), 2);

  for (IPlugView* open : views)
    open->release();
  views.clear();
  ReleasePlugins();
  engine->ServeOn({});
  runLoopTimers.DropHolder();
}

// The windowed browser keeps the app's local storage in its lasting
// profile: the plug-in released and made again (a project reload) finds it.
TEST_F(EditorInX11Window, PageStorageSurvivesAProjectReload)
{
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin();
  ASSERT_NE(AttachView(plugin, frame), nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  EXPECT_EQ(Eval(plugin, "localStorage.setItem('kept', 'chords'), localStorage.getItem('kept')"), "chords");
  for (IPlugView* open : views)
    open->release();
  views.clear();
  ReleasePlugins();

  EditorPlugin& again = *PreparePlugin();
  ASSERT_NE(AttachView(again, frame), nullptr);
  ASSERT_TRUE(AppShownIn(again, frame));
  EXPECT_EQ(Eval(again, "localStorage.getItem('kept')"), "chords");
}

// A second instance open at the same time shows the app in a window of its
// own: an app window like the first (the page from the window's first row,
// no tabs or address bar above it).
TEST_F(EditorInX11Window, ASecondInstanceShowsTheAppInAnAppWindowOfItsOwn)
{
  const xcb_window_t first = HostFrame(900, 600);
  const xcb_window_t second = HostFrame(900, 600);
  EditorPlugin& one = *PreparePlugin();
  ASSERT_NE(AttachView(one, first), nullptr);
  ASSERT_TRUE(AppShownIn(one, first));
  EditorPlugin& two = *PreparePlugin();
  ASSERT_NE(AttachView(two, second), nullptr);
  ASSERT_TRUE(AppShownIn(two, second));
  for (const xcb_window_t frame : {first, second})
  {
    // The app's red header fills the first rows, from edge to edge (the
    // frames overlap: each is raised to be seen).
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(host, frame, XCB_CONFIG_WINDOW_STACK_MODE, above);
    Sync();
    chromiumtest::Image image;
    const bool headerOnTop = Until([&] {
      image = Screenshot(frame, 900, 600);
      return image.width == 900 && image.pixels[2 * 900 + 5] == 0xE63946 && image.pixels[2 * 900 + 890] == 0xE63946;
    });
    EXPECT_TRUE(headerOnTop) << "the window's first rows are not the page: " << std::hex
                             << (image.pixels.empty() ? 0u : image.pixels[2 * 900 + 5]) << " "
                             << (image.pixels.empty() ? 0u : image.pixels[2 * 900 + 890]) << " at " << std::dec
                             << (frame == first ? "first" : "second");
    if (!headerOnTop && !image.pixels.empty())
    {
      std::filesystem::create_directories(LN_ARTIFACT_DIR);
      const auto png = chromiumtest::EncodePng(image);
      std::ofstream(LN_ARTIFACT_DIR "/editor-x11-second.png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
  }
  EXPECT_EQ(BrowserWindows(first).size(), 1u);
  EXPECT_EQ(BrowserWindows(second).size(), 1u);
}

// Instances of one host process share one browser: each shows its own page
// in an app window of its own inside its own host window, and one released
// leaves the other's page working.
TEST_F(EditorInX11Window, InstancesShareOneBrowserEachInItsOwnWindow)
{
  xcb_window_t first = 0, second = 0;
  EditorPlugin *onePlugin = nullptr, *twoPlugin = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowTwo(first, second, onePlugin, twoPlugin));
  EditorPlugin& one = *onePlugin;
  EditorPlugin& two = *twoPlugin;
  EXPECT_EQ(engine->ProcessGroups().size(), 1u) << "not one browser";
  const xcb_window_t firstWindow = BrowserWindows(first).at(0);
  EXPECT_NE(firstWindow, BrowserWindows(second).at(0));

  // Each page is its instance's: what one page holds the other does not,
  // and a page's message reaches its own plug-in only.
  Eval(two, "app.sendState('{\"of\":2}'), 1");
  EXPECT_TRUE(Until([&] { return two.SavedPageState() == R"({"of":2})"; }));
  EXPECT_NE(one.SavedPageState(), R"({"of":2})");

  // The first instance goes; the second's page stays, in the same browser.
  const std::vector<pid_t> groups = engine->ProcessGroups();
  views.front()->release();
  views.erase(views.begin());
  plugins.front()->release();
  plugins.erase(plugins.begin());
  for (int i = 0; i < 20; ++i)
    Turn();
  EXPECT_TRUE(Until([&] { return BrowserWindows(first).empty(); })) << "the released instance's window stays";
  EXPECT_EQ(Eval(two, "window.mine"), "two");
  EXPECT_EQ(BrowserWindows(second).size(), 1u);
  EXPECT_EQ(engine->ProcessGroups(), groups);

  // The last one released ends the browser.
  for (IPlugView* open : views)
    open->release();
  views.clear();
  ReleasePlugins();
  EXPECT_TRUE(chromiumtest::NoneLeft(groups.at(0), [this] { Turn(); }));
}

// Editors opened together have their windows asked for at once, while the
// browser starts and again once it runs: each host window shows its own
// instance's page (the window's title is the one its page sets), whatever
// order the browser maps the windows in.
TEST_F(EditorInX11Window, EditorsOpenedTogetherEachShowTheirOwnPage)
{
  std::vector<xcb_window_t> frames;
  std::vector<EditorPlugin*> instances;
  for (const int together : {3, 2})
  {
    const std::size_t first = frames.size();
    for (int i = 0; i < together; ++i)
    {
      frames.push_back(HostFrame(900, 600));
      instances.push_back(PreparePlugin());
    }
    for (std::size_t i = first; i < frames.size(); ++i)
      ASSERT_NE(AttachView(*instances[i], frames[i]), nullptr);
    for (std::size_t i = first; i < frames.size(); ++i)
      ASSERT_TRUE(AppShownIn(*instances[i], frames[i])) << "instance " << i;
  }
  EXPECT_EQ(engine->ProcessGroups().size(), 1u) << "not one browser";
  for (std::size_t i = 0; i < frames.size(); ++i)
  {
    const std::string name = "instance " + std::to_string(i);
    ASSERT_EQ(Eval(*instances[i], "document.title = '" + name + "'"), name);
  }
  for (std::size_t i = 0; i < frames.size(); ++i)
  {
    const std::vector<xcb_window_t> inside = BrowserWindows(frames[i]);
    ASSERT_EQ(inside.size(), 1u) << "instance " << i;
    const std::string name = "instance " + std::to_string(i);
    EXPECT_TRUE(Until([&] { return Title(inside[0]) == name; }))
        << "the window in instance " << i << "'s host window shows the page titled '" << Title(inside[0]) << "'";
  }
}

// The page of each app window completes one navigation when it is first
// loaded, its own: the window's first, empty address is the browser's and
// completes none (nor is it the page's address to reload), be the window
// the browser's first or one asked of it later.
TEST_F(EditorInX11Window, AnAppWindowsFirstEmptyPageCompletesNoNavigation)
{
  const std::string folder = chromiumtest::FreshFolder("editor-x11-first-page");
  std::vector<std::shared_ptr<platform::BrowserEnvironment>> environments;
  std::vector<std::shared_ptr<platform::BrowserController>> controllers;
  std::vector<std::vector<bool>> completed(3);
  for (std::size_t i = 0; i < completed.size(); ++i)
  {
    const xcb_window_t frame = HostFrame(900, 600);
    ASSERT_TRUE(engine->CreateEnvironment(folder, {}, [&](auto made) { environments.push_back(made); }));
    ASSERT_TRUE(Until([&] { return environments.size() == i + 1; }));
    ASSERT_NE(environments.back(), nullptr);
    ASSERT_TRUE(environments.back()->CreateController(
        reinterpret_cast<platform::WindowHandle>(static_cast<std::uintptr_t>(frame)),
        [&](auto made) { controllers.push_back(made); }));
    ASSERT_TRUE(Until([&] { return controllers.size() == i + 1; }));
    ASSERT_NE(controllers.back(), nullptr);
    auto core = controllers.back()->CoreWebView();
    core->AddNavigationCompleted([&completed, i](bool success) { completed[i].push_back(success); });
    ASSERT_TRUE(core->NavigateToString("<title>page " + std::to_string(i) + "</title>"));
    ASSERT_TRUE(Until([&] { return !completed[i].empty(); }));
  }
  // Late completions would come meanwhile.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until)
    Turn();
  for (std::size_t i = 0; i < completed.size(); ++i)
    EXPECT_EQ(completed[i], std::vector<bool>{true}) << "page " << i;
  controllers.clear();
  environments.clear();
  for (int i = 0; i < 20; ++i)
    Turn();
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

// A window manager closing one instance's app window gets that instance a
// new one; the other instance's window and page are left as they were.
TEST_F(EditorInX11Window, AWindowClosedAnywayIsReopenedForItsInstanceOnly)
{
  xcb_window_t first = 0, second = 0;
  EditorPlugin *onePlugin = nullptr, *twoPlugin = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowTwo(first, second, onePlugin, twoPlugin));
  EditorPlugin& one = *onePlugin;
  EditorPlugin& two = *twoPlugin;
  const xcb_window_t closed = BrowserWindows(second).at(0);
  const xcb_window_t kept = BrowserWindows(first).at(0);

  two.pageReady = false;
  CloseAsAWindowManager(closed);

  ASSERT_TRUE(AppShownIn(two, second));
  EXPECT_NE(BrowserWindows(second).at(0), closed);
  EXPECT_EQ(BrowserWindows(first), std::vector<xcb_window_t>{kept});
  EXPECT_EQ(Eval(one, "window.mine"), "one") << "the other instance's page was touched";
  EXPECT_EQ(Eval(two, "window.mine === undefined"), true) << "not a new page";
  EXPECT_EQ(engine->ProcessGroups().size(), 1u);
}

TEST_F(EditorInX11Window, DestroyedPluginLeavesNoBrowserAndNoWindow)
{
  // Removed before release, and the host's window destroyed under an
  // attached view without removing it first.
  for (const bool removeFirst : {true, false})
  {
    SCOPED_TRACE(removeFirst ? "removed first" : "window destroyed under the view");
    const xcb_window_t frame = HostFrame(900, 600);
    EditorPlugin& plugin = *PreparePlugin();
    IPlugView* view = AttachView(plugin, frame);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(AppShownIn(plugin, frame));
    const std::vector<pid_t> groups = engine->ProcessGroups();
    ASSERT_EQ(groups.size(), 1u);

    if (removeFirst)
      view->removed();
    xcb_destroy_window(host, frame);
    Sync();
    for (int i = 0; i < 5; ++i)
      Turn();
    for (IPlugView* open : views)
      open->release();
    views.clear();
    ReleasePlugins();

    EXPECT_TRUE(chromiumtest::NoneLeft(groups[0], [this] { Turn(); }));
    EXPECT_TRUE(Until([&] { return BrowserWindows(root).empty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(engine->ProcessGroups().empty());
  }
}

// Closed anyway (by a window manager, or by the page itself), the app
// window is replaced: the page shows again in the host's window, and the
// plug-in hands the new page its state as at any load.
TEST_F(EditorInX11Window, AClosedAppWindowIsReopenedWithThePageAndItsState)
{
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin();
  ASSERT_NE(AttachView(plugin, frame), nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  Eval(plugin, "app.sendState('{\"kept\":1}'), 1");
  ASSERT_TRUE(Until([&] { return plugin.SavedPageState() == R"({"kept":1})"; }));
  const xcb_window_t browserWindow = BrowserWindows(frame).at(0);
  const std::vector<pid_t> groups = engine->ProcessGroups();

  plugin.pageReady = false;
  CloseAsAWindowManager(browserWindow);

  ASSERT_TRUE(AppShownIn(plugin, frame));
  EXPECT_NE(BrowserWindows(frame).at(0), browserWindow);
  EXPECT_TRUE(Until([&] { return OnlyTheAppShows(frame); })) << "the page is not shown alone in the host's window";
  EXPECT_TRUE(Until([&] { return Eval(plugin, "app.etat.some(t => JSON.parse(t).morceau.kept === 1)") == true; }))
      << "the new page was not given its state";
  EXPECT_EQ(engine->ProcessGroups(), groups) << "not the same browser";
}

// The page's renderer dies (a crash, the out-of-memory killer) while the
// browser lives on: the page is loaded again in the same browser and given
// its state, as after any load.
TEST_F(EditorInX11Window, AKilledPageIsLoadedAgainWithItsState)
{
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin();
  ASSERT_NE(AttachView(plugin, frame), nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  Eval(plugin, "app.sendState('{\"kept\":2}'), window.old = 1");
  ASSERT_TRUE(Until([&] { return plugin.SavedPageState() == R"({"kept":2})"; }));
  const std::vector<pid_t> groups = engine->ProcessGroups();
  ASSERT_EQ(groups.size(), 1u);

  // Every renderer of the browser: the page's among them.
  std::vector<pid_t> renderers;
  for (const auto& entry : std::filesystem::directory_iterator("/proc"))
  {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    const auto close = std::getline(stat, line) ? line.rfind(')') : std::string::npos;
    if (close == std::string::npos)
      continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parentId = 0, group = 0;
    rest >> state >> parentId >> group;
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (group == groups[0] && arguments.find("--type=renderer") != std::string::npos)
      renderers.push_back(std::stoi(entry.path().filename().string()));
  }
  ASSERT_FALSE(renderers.empty());
  plugin.pageReady = false;
  for (const pid_t renderer : renderers)
    ::kill(renderer, SIGKILL);

  ASSERT_TRUE(AppShownIn(plugin, frame)) << "the browser's crash page stays";
  EXPECT_EQ(Eval(plugin, "typeof window.old"), "undefined") << "not a new page";
  EXPECT_TRUE(Until([&] { return Eval(plugin, "app.etat.some(t => JSON.parse(t).morceau.kept === 2)") == true; }))
      << "the new page was not given its state";
  EXPECT_EQ(engine->ProcessGroups(), groups) << "not the same browser";
}

// The browser's own keys and menu open none of its windows, tabs or tools
// and close nothing: after each, the one browser window shows the page, the
// same page, inside the host's window, and nothing else is on the screen.
TEST_F(EditorInX11Window, TheBrowsersKeysAndMenuReachNothingOfTheBrowsers)
{
  const xcb_window_t frame = HostFrame(900, 600);
  EditorPlugin& plugin = *PreparePlugin();
  ASSERT_NE(AttachView(plugin, frame), nullptr);
  ASSERT_TRUE(AppShownIn(plugin, frame));
  ASSERT_EQ(Eval(plugin, "window.kept = 'same page'"), "same page");
  // The page's own menu handler still hears the right click.
  Eval(plugin, "window.menus = 0; addEventListener('contextmenu', () => ++window.menus), 1");

  constexpr xcb_keysym_t kControl = 0xFFE3, kShift = 0xFFE1, kF12 = 0xFFC9;
  struct Case
  {
    const char* name;
    std::vector<xcb_keysym_t> keys; // held down in order; none: a right click
  };
  const Case cases[] = {{"Ctrl+W", {kControl, 'w'}},
                        {"Ctrl+N", {kControl, 'n'}},
                        {"Ctrl+T", {kControl, 't'}},
                        {"Ctrl+Shift+I", {kControl, kShift, 'i'}},
                        {"F12", {kF12}},
                        {"right click", {}}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FocusThePage(frame));
    if (c.keys.empty())
      Click(450, 300, 3);
    else
      PressChord(c.keys);
    // The browser answers in its own time: the host's loop turns meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until)
      Turn();
    EXPECT_TRUE(Until([&] { return OnlyTheAppShows(frame); }, std::chrono::seconds(10)))
        << "the page is not alone on the screen";
    EXPECT_EQ(Eval(plugin, "window.kept"), "same page");
  }
  EXPECT_EQ(Eval(plugin, "window.menus"), 1);
}
