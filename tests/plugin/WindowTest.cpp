// The plug-in window: attach, park, re-attach, lost window, DPI and zoom,
// the resize drag and the idle duties.
#include <gtest/gtest.h>

#include "WindowTestSupport.h"

#include <cmath>
#include <cstring>

using namespace windowtest;
using platform::sim::MouseButton;

namespace
{

constexpr std::uintptr_t kDragTimer = 0x4C4E;

class Window : public ::testing::Test, public WindowFixture
{
protected:
  void SendScale(int32_t percent)
  {
    uint8_t bytes[4];
    std::memcpy(bytes, &percent, 4);
    plugin->ReceiveUiMessage(103, 0, 4, bytes);
  }
  // The resize drag runs on its window timer.
  bool Dragging() { return sim.windows.TimerPeriod(plugin->hostWindow, kDragTimer).has_value(); }
  platform::Rect Size(platform::WindowHandle window)
  {
    const auto r = Record(window);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
  }
};

} // namespace

TEST_F(Window, AttachCreatesTheWindowsAndTheBrowserOnce)
{
  const auto handle = plugin->AttachEditor(parent);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle, plugin->hostWindow);

  const auto host = Record(plugin->hostWindow);
  EXPECT_EQ(host.className, "LyranexusHostWndClass");
  EXPECT_EQ(host.parent, parent);
  EXPECT_EQ(host.style & ~platform::kWsVisible,
            platform::kWsChild | platform::kWsClipSiblings | platform::kWsClipChildren);
  EXPECT_TRUE(sim.windows.IsVisible(plugin->hostWindow));
  EXPECT_EQ(host.width, 1450);
  EXPECT_EQ(host.height, 750);
  EXPECT_EQ(host.userData, static_cast<LyranexusVST*>(plugin));

  const auto windowClass = sim.windows.Class("LyranexusHostWndClass");
  ASSERT_TRUE(windowClass.has_value());
  EXPECT_TRUE(windowClass->arrowCursor);
  EXPECT_EQ(windowClass->background, (platform::Rgb{241, 238, 230}));

  ASSERT_EQ(browser.created.size(), 1u);
  EXPECT_EQ(browser.created[0], plugin->hostWindow);
  EXPECT_EQ(plugin->viewHandle, plugin->hostWindow);
  ASSERT_FALSE(browser.bounds.empty());
  EXPECT_EQ(browser.bounds.back(), (Bounds{0, 0, 1450, 750, 1.0f}));

  // Made with the editor's window, the parking window holds it once closed.
  const auto parkingWindow = ParkingWindow();
  const auto parking = Record(parkingWindow);
  EXPECT_EQ(parking.className, "LyranexusHostWndClass");
  EXPECT_EQ(parking.style, platform::kWsPopup);
  EXPECT_EQ(parking.exStyle, platform::kWsExToolWindow);
  EXPECT_EQ(parking.parent, nullptr);
  EXPECT_EQ(parking.width, 16);
  EXPECT_FALSE(sim.windows.IsVisible(parkingWindow));
}

TEST_F(Window, CloseAndReopenKeepTheWindowBrowserAndPage)
{
  plugin->AttachEditor(parent);
  plugin->OnBrowserReady(); // the browser's first page: the connection page
  ASSERT_EQ(browser.pages.size(), 1u);
  plugin->ReceiveUiMessage(113, 0, 0, nullptr); // the web app announces itself
  ASSERT_TRUE(PageReady());
  const auto first = plugin->hostWindow;

  const auto parkingWindow = ParkingWindow();
  EXPECT_NE(parkingWindow, parent);
  EXPECT_FALSE(sim.windows.IsVisible(first));
  EXPECT_EQ(browser.visibility, std::vector<bool>{false});
  EXPECT_EQ(browser.destroyed, 0);

  const auto secondParent = MakeParent(1450, 750);
  sim.windows.Destroy(parent); // the host's first frame goes; ours is parked elsewhere
  EXPECT_EQ(plugin->AttachEditor(secondParent), first);
  EXPECT_EQ(sim.windows.GetParent(first), secondParent);
  EXPECT_TRUE(sim.windows.IsVisible(first));
  EXPECT_EQ(browser.visibility, (std::vector<bool>{false, true}));
  EXPECT_EQ(browser.created.size(), 1u);
  EXPECT_EQ(browser.pages.size(), 1u); // no second connection page
  EXPECT_TRUE(PageReady());
}

TEST_F(Window, LostWindowStartsOverWithANewBrowser)
{
  plugin->AttachEditor(parent);
  plugin->OnBrowserReady();
  plugin->ReceiveUiMessage(113, 0, 0, nullptr);
  const auto first = plugin->hostWindow;

  sim.windows.Destroy(parent); // the host destroyed its frame with our window in it
  ASSERT_FALSE(sim.windows.IsWindow(first));
  const auto secondParent = MakeParent(800, 600);
  const auto second = plugin->AttachEditor(secondParent);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(browser.destroyed, 1);
  EXPECT_FALSE(PageReady());
  ASSERT_EQ(browser.created.size(), 2u);
  EXPECT_EQ(browser.created[1], second);
}

TEST_F(Window, FailedWindowCreationCreatesNoBrowserAndCanStartOver)
{
  sim.windows.FailNextCreates(2); // parking and host window
  EXPECT_EQ(plugin->AttachEditor(parent), nullptr);
  EXPECT_TRUE(browser.created.empty());

  const auto handle = plugin->AttachEditor(parent);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(browser.created.size(), 1u);
  EXPECT_NE(ParkingWindow(), nullptr);
}

TEST_F(Window, NoParentNoWindow)
{
  EXPECT_EQ(plugin->AttachEditor(nullptr), nullptr);
  EXPECT_TRUE(browser.created.empty());
}

TEST_F(Window, DetachReleasesFocusCaptureAndStopsTheDrag)
{
  plugin->AttachEditor(parent);
  sim.input.SetFocus(plugin->hostWindow);
  sim.input.SetCapture(plugin->hostWindow);
  plugin->ReceiveUiMessage(116, 0, 0, nullptr);
  ASSERT_TRUE(Dragging());

  plugin->DetachEditor();
  EXPECT_FALSE(Dragging());
  EXPECT_EQ(sim.input.Focus(), parent);
  EXPECT_EQ(sim.input.Capture(), nullptr);

  // Closed: a drag request does nothing.
  plugin->ReceiveUiMessage(116, 0, 0, nullptr);
  EXPECT_FALSE(Dragging());
}

TEST_F(Window, DpiScalesTheWindowButNotTheBrowserRectangle)
{
  sim.windows.SetDpi(parent, 144);
  plugin->ApplyHostSize(1000, 600); // the host sizes the view
  plugin->AttachEditor(parent);
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 1500, 900}));
  EXPECT_EQ(browser.bounds.back(), (Bounds{0, 0, 1000, 600, 1.0f}));

  // Without the system's DPI function the scale is 1.
  sim.windows.SetDpiFunctionAvailable(false);
  plugin->ApplyHostSize(1000, 600);
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 1000, 600}));
}

TEST_F(Window, ResizeRoundsHalvesAwayFromZeroAndIgnoresEmptySizes)
{
  sim.windows.SetDpi(parent, 120); // 1.25
  plugin->AttachEditor(parent);
  plugin->ApplyHostSize(641, 422); // 801.25 x 527.5
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 801, 528}));
  const auto calls = browser.bounds.size();
  plugin->ApplyHostSize(0, 500);
  plugin->ApplyHostSize(500, -1);
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 801, 528}));
  EXPECT_EQ(browser.bounds.size(), calls);

  plugin->ApplyHostSize(700, 500);
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 875, 625}));
}

TEST_F(Window, HostSizeIsKeptThroughZoomAndRelayout)
{
  plugin->AttachEditor(parent);
  sim.windows.SetPosition(parent, 0, 0, 900, 500, platform::kSwpNoMove); // the host's frame, then the view
  plugin->ApplyHostSize(900, 500);
  EXPECT_EQ(plugin->EditorWidth(), 900);
  EXPECT_EQ(plugin->EditorHeight(), 500);
  SendScale(150);
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 900, 500}));
  EXPECT_EQ(browser.bounds.back(), (Bounds{0, 0, 900, 500, 1.5f}));
  TickPastRelayout();
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 900, 500}));
}

TEST_F(Window, UiScaleIsClampedAndOnlyZooms)
{
  plugin->AttachEditor(parent);
  const auto size = Size(plugin->hostWindow);
  const struct
  {
    int32_t percent;
    float zoom;
  } cases[] = {{49, 0.5f}, {250, 2.0f}, {125, 1.25f}, {-7, 0.5f}, {100, 1.0f}};
  for (const auto& c : cases)
  {
    SendScale(c.percent);
    EXPECT_EQ(browser.bounds.back(), (Bounds{0, 0, 1450, 750, c.zoom})) << c.percent;
    EXPECT_EQ(Size(plugin->hostWindow), size);
  }
}

TEST_F(Window, ResizeDragFollowsTheCursorWithinTheLimits)
{
  sim.windows.SetDpi(parent, 192);  // 2.0: the cursor moves in physical pixels
  plugin->ApplyHostSize(1000, 600); // the host sizes the view
  plugin->AttachEditor(parent);
  sim.input.SetCursor({500, 500});
  sim.input.PressPrimary();
  plugin->ReceiveUiMessage(116, 0, 0, nullptr);
  EXPECT_EQ(sim.windows.TimerPeriod(plugin->hostWindow, kDragTimer), 16u);

  sim.input.SetCursor({700, 540}); // +100 x +20 logical
  sim.Advance(16);
  EXPECT_EQ(plugin->EditorWidth(), 1100);
  EXPECT_EQ(plugin->EditorHeight(), 620);
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 2200, 1240}));

  sim.input.SetCursor({-500, 540}); // would be 500 wide
  sim.Advance(16);
  EXPECT_EQ(plugin->EditorWidth(), 640);
  EXPECT_EQ(plugin->EditorHeight(), 620);

  sim.input.SetCursor({500, -1000}); // would be 1000 x -150
  sim.Advance(16);
  EXPECT_EQ(plugin->EditorWidth(), 1000);
  EXPECT_EQ(plugin->EditorHeight(), 420);

  sim.input.ReleasePrimary();
  sim.input.SetCursor({900, 900}); // the last reading still counts
  sim.Advance(16);
  EXPECT_FALSE(Dragging());
  EXPECT_EQ(plugin->EditorWidth(), 1200);
  EXPECT_EQ(plugin->EditorHeight(), 800);
}

TEST_F(Window, ResizeDragUsesThePrimaryButtonWhenSwapped)
{
  sim.input.SetButtonsSwapped(true);
  plugin->AttachEditor(parent);
  sim.input.SetCursor({0, 0});
  sim.input.Press(MouseButton::Left); // the secondary button under the swap
  plugin->ReceiveUiMessage(116, 0, 0, nullptr);
  sim.Advance(16);
  EXPECT_FALSE(Dragging());

  sim.input.Press(MouseButton::Right);
  plugin->ReceiveUiMessage(116, 0, 0, nullptr);
  sim.Advance(48);
  EXPECT_TRUE(Dragging());
  sim.input.Release(MouseButton::Right);
  sim.Advance(16);
  EXPECT_FALSE(Dragging());
}

TEST_F(Window, RelayoutNudgeTwentyTicksAfterEachAttach)
{
  plugin->AttachEditor(parent);
  for (int tick = 1; tick < 20; ++tick)
    plugin->IdleTick();
  const auto before = browser.bounds.size();
  plugin->IdleTick();
  ASSERT_EQ(browser.bounds.size(), before + 2);
  EXPECT_EQ(browser.bounds[before], (Bounds{0, 0, 1451, 750, 1.0f}));
  EXPECT_EQ(browser.bounds[before + 1], (Bounds{0, 0, 1450, 750, 1.0f}));
  for (int tick = 0; tick < 40; ++tick)
    plugin->IdleTick();
  EXPECT_EQ(browser.bounds.size(), before + 2); // once only

  // Again after the next attach.
  plugin->DetachEditor();
  plugin->AttachEditor(parent);
  for (int tick = 1; tick < 20; ++tick)
    plugin->IdleTick();
  const auto reattached = browser.bounds.size();
  plugin->IdleTick();
  EXPECT_EQ(browser.bounds.size(), reattached + 2);
}

TEST_F(Window, IdleFollowsTheHostFrame)
{
  plugin->AttachEditor(parent);
  TickPastRelayout();

  // The host made its frame larger without telling the view.
  sim.windows.SetPosition(parent, 0, 0, 1200, 800, platform::kSwpNoMove);
  plugin->IdleTick();
  EXPECT_EQ(plugin->EditorWidth(), 1200);
  EXPECT_EQ(plugin->EditorHeight(), 800);
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 1200, 800}));
  EXPECT_EQ(browser.bounds.back(), (Bounds{0, 0, 1200, 800, 1.0f}));

  // Follows below the limits too; the host is not asked anything.
  sim.windows.SetPosition(parent, 0, 0, 300, 200, platform::kSwpNoMove);
  plugin->IdleTick();
  EXPECT_EQ(plugin->EditorWidth(), 300);

  // A 40-pixel-high parent is a placeholder: not followed.
  sim.windows.SetPosition(parent, 0, 0, 1000, 40, platform::kSwpNoMove);
  plugin->IdleTick();
  EXPECT_EQ(plugin->EditorWidth(), 300);
  EXPECT_EQ(plugin->EditorHeight(), 200);
}

TEST_F(Window, IdleFollowsInPhysicalPixels)
{
  sim.windows.SetDpi(parent, 144);
  plugin->AttachEditor(parent);
  TickPastRelayout();
  sim.windows.SetPosition(parent, 0, 0, 1501, 901, platform::kSwpNoMove);
  plugin->IdleTick();
  EXPECT_EQ(plugin->EditorWidth(), 1001);
  EXPECT_EQ(plugin->EditorHeight(), 601);
}

// At a fractional scale a logical size rarely maps back onto the parent's
// pixels: following must still settle, with one resize per change of the
// parent and the window covering the parent exactly.
TEST(HostFrame, FollowingSettlesAtEveryScale)
{
  for (const std::uint32_t dpi : {120u, 144u, 192u})
  {
    WindowFixture fixture;
    fixture.sim.windows.SetDpi(fixture.parent, dpi);
    WindowPlugin& p = *fixture.plugin;
    p.AttachEditor(fixture.parent);
    for (int tick = 0; tick < 20; ++tick)
      p.IdleTick();
    const double scale = dpi / 96.0;
    int unsettled = 0;
    for (int32_t width = 640; width <= 2000; ++width)
    {
      const int32_t height = 420 + width % 500;
      fixture.sim.windows.SetPosition(fixture.parent, 0, 0, width, height, platform::kSwpNoMove);
      const std::size_t before = fixture.browser.bounds.size();
      for (int tick = 0; tick < 3; ++tick)
        p.IdleTick();
      const auto window = fixture.Record(p.hostWindow);
      if (fixture.browser.bounds.size() - before != 1 || window.width != width || window.height != height)
        ++unsettled;
      EXPECT_EQ(p.EditorWidth(), std::lround(width / scale)) << dpi << " " << width;
      EXPECT_EQ(p.EditorHeight(), std::lround(height / scale)) << dpi << " " << width;
    }
    EXPECT_EQ(unsettled, 0) << "widths that did not settle at " << dpi << " DPI";
  }
}

TEST_F(Window, IdleDoesNotFollowWhileDraggingOrParked)
{
  plugin->AttachEditor(parent);
  TickPastRelayout();
  sim.input.PressPrimary();
  plugin->ReceiveUiMessage(116, 0, 0, nullptr);
  sim.windows.SetPosition(parent, 0, 0, 1200, 800, platform::kSwpNoMove);
  plugin->IdleTick();
  EXPECT_EQ(plugin->EditorWidth(), 1450);

  sim.input.ReleasePrimary();
  plugin->DetachEditor();
  plugin->IdleTick();
  EXPECT_EQ(plugin->EditorWidth(), 1450);
}

TEST_F(Window, WindowsBelongToThePluginModule)
{
  const auto module = reinterpret_cast<platform::ModuleHandle>(std::uintptr_t{0x7F0000});
  LyranexusVST::pluginModule = module;
  plugin->AttachEditor(parent);
  LyranexusVST::pluginModule = nullptr;
  ASSERT_TRUE(sim.windows.Class("LyranexusHostWndClass").has_value());
  EXPECT_EQ(sim.windows.Class("LyranexusHostWndClass")->instance, module);
  EXPECT_EQ(Record(plugin->hostWindow).instance, module);
  EXPECT_EQ(Record(ParkingWindow()).instance, module);
}

// A host that opens a second view of the same instance (Steinberg's editor
// host with --secondWindow): the page stays in the view that shows it, the
// other view says where the editor is, and closing either view leaves the
// other one showing something.
TEST_F(Window, ASecondViewShowsThatTheEditorIsOpenElsewhere)
{
  platform::WindowClass noticeClass;
  noticeClass.name = "STATIC";
  noticeClass.procedure = [](platform::WindowHandle w, std::uint32_t m, platform::WParam wp, platform::LParam lp) {
    return platform::Windows().DefaultProc(w, m, wp, lp);
  };
  sim.windows.RegisterWindowClass(noticeClass);
#if SMTG_OS_LINUX
  const Steinberg::FIDString type = Steinberg::kPlatformTypeX11EmbedWindowID;
#else
  const Steinberg::FIDString type = Steinberg::kPlatformTypeHWND;
#endif
  const auto noticesIn = [&](platform::WindowHandle frame) {
    std::vector<std::string> titles;
    for (const auto child : sim.windows.Children(frame))
      if (Record(child).className == "STATIC" && sim.windows.IsVisible(child))
        titles.push_back(Record(child).title);
    return titles;
  };
  const std::vector<std::string> elsewhere{"The editor is open in another window."};

  Steinberg::IPtr<Steinberg::IPlugView> first = Steinberg::owned(plugin->createView("editor"));
  Steinberg::IPtr<Steinberg::IPlugView> second = Steinberg::owned(plugin->createView("editor"));
  const auto secondParent = MakeParent(1450, 750);
  ASSERT_EQ(first->attached(parent, type), Steinberg::kResultOk);
  ASSERT_EQ(second->attached(secondParent, type), Steinberg::kResultOk);
  const auto editor = plugin->hostWindow;
  EXPECT_EQ(sim.windows.GetParent(editor), parent) << "the first view keeps the page";
  EXPECT_TRUE(sim.windows.IsVisible(editor));
  EXPECT_EQ(noticesIn(secondParent), elsewhere);
  EXPECT_TRUE(noticesIn(parent).empty());

  // Resizing the view with the notice leaves the editor's size alone.
  Steinberg::ViewRect small(0, 0, 800, 500);
  EXPECT_EQ(second->onSize(&small), Steinberg::kResultOk);
  EXPECT_EQ(plugin->EditorWidth(), 1450);

  // Closing the view with the notice leaves the page where it is.
  EXPECT_EQ(second->removed(), Steinberg::kResultOk);
  EXPECT_EQ(sim.windows.GetParent(editor), parent);
  EXPECT_TRUE(sim.windows.IsVisible(editor));
  EXPECT_TRUE(noticesIn(secondParent).empty());

  // Closing the view with the page moves the page into the other open view.
  ASSERT_EQ(second->attached(secondParent, type), Steinberg::kResultOk);
  EXPECT_EQ(first->removed(), Steinberg::kResultOk);
  EXPECT_EQ(sim.windows.GetParent(plugin->hostWindow), secondParent);
  EXPECT_TRUE(sim.windows.IsVisible(plugin->hostWindow));
  EXPECT_TRUE(noticesIn(secondParent).empty());
  EXPECT_EQ(browser.created.size(), 1u) << "one page for the instance";
  EXPECT_EQ(second->removed(), Steinberg::kResultOk);
  EXPECT_FALSE(sim.windows.IsVisible(plugin->hostWindow));
}
