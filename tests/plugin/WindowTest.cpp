// The plug-in window: attach, park, re-attach, lost window, DPI and zoom,
// the resize drag and the idle duties.
#include <gtest/gtest.h>

#include "WindowTestSupport.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <cmath>
#include <cstring>

using namespace windowtest;
using platform::sim::MouseButton;

namespace
{

class Window : public ::testing::Test, public WindowFixture
{
protected:
  void SendScale(int32_t percent)
  {
    uint8_t bytes[4];
    std::memcpy(bytes, &percent, 4);
    plugin->ReceiveUiMessage(103, 0, 4, bytes);
  }
  bool Dragging() { return sim.windows.Dragging(plugin->hostWindow); }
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
  EXPECT_EQ(host.role, platform::sim::WindowRole::Editor);
  EXPECT_EQ(host.parent, parent);
  EXPECT_TRUE(sim.windows.IsVisible(plugin->hostWindow));
  EXPECT_EQ(host.width, 1450);
  EXPECT_EQ(host.height, 750);

  ASSERT_EQ(browser.created.size(), 1u);
  EXPECT_EQ(browser.created[0], plugin->hostWindow);
  EXPECT_EQ(plugin->ViewHandle(), plugin->hostWindow);
  ASSERT_FALSE(browser.bounds.empty());
  EXPECT_EQ(browser.bounds.back(), (Bounds{0, 0, 1450, 750, 1.0f}));

  // Made with the editor's window, the parking window holds it once closed.
  const auto parkingWindow = ParkingWindow();
  const auto parking = Record(parkingWindow);
  EXPECT_EQ(parking.role, platform::sim::WindowRole::Parking);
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

// Sizes are the host's pixels: the screen's scale is applied once, when the
// editor opens at its designed size, and what the host then sets is kept.
TEST_F(Window, TheScreensScaleIsAppliedOnceAndHostSizesArePixels)
{
  struct Case
  {
    std::uint32_t dpi;
    bool dpiFunction;
    platform::Rect opened;
  };
  for (const Case& c : {Case{144, true, {0, 0, 2175, 1125}}, Case{120, true, {0, 0, 1813, 938}},
                        Case{96, true, {0, 0, 1450, 750}}, Case{144, false, {0, 0, 1450, 750}}})
  {
    SCOPED_TRACE(c.dpi);
    WindowFixture f;
    f.sim.windows.SetDpi(f.parent, c.dpi);
    f.sim.windows.SetDpiFunctionAvailable(c.dpiFunction);
    f.plugin->AttachEditor(f.parent);
    EXPECT_EQ(f.plugin->EditorWidth(), c.opened.right);
    EXPECT_EQ(f.plugin->EditorHeight(), c.opened.bottom);
    const auto r = f.Record(f.plugin->hostWindow);
    EXPECT_EQ((platform::Rect{0, 0, r.width, r.height}), c.opened);
    EXPECT_EQ(f.browser.bounds.back(), (Bounds{0, 0, float(c.opened.right), float(c.opened.bottom), 1.0f}));

    // The host resizes its frame and the view: that is the size, in pixels.
    f.sim.windows.ResizeHostWindow(f.parent, 1450, 750);
    f.plugin->ApplyHostSize(1450, 750);
    f.TickPastRelayout();
    f.plugin->DetachEditor();
    f.plugin->AttachEditor(f.parent); // the scale is not applied again
    f.TickPastRelayout();
    EXPECT_EQ(f.plugin->EditorWidth(), 1450);
    EXPECT_EQ(f.plugin->EditorHeight(), 750);
    const auto after = f.Record(f.plugin->hostWindow);
    EXPECT_EQ(after.width, 1450);
    EXPECT_EQ(after.height, 750);
    EXPECT_EQ(f.browser.bounds.back(), (Bounds{0, 0, 1450, 750, 1.0f}));
  }
}

// The page is drawn at the editor's scale: the screen's at the first open,
// the host's once it gives one, and the new monitor's when the window moves
// to one (WM_DPICHANGED_AFTERPARENT) while the host gives none.
TEST_F(Window, TheEditorsScaleReachesTheBrowserAtEveryChange)
{
  sim.windows.SetDpi(parent, 144);
  plugin->AttachEditor(parent);
  ASSERT_FALSE(browser.scales.empty());
  EXPECT_FLOAT_EQ(browser.scales.back(), 1.5f);

  sim.windows.MoveToScreenOfDpi(parent, 192); // a 200 % monitor
  EXPECT_FLOAT_EQ(browser.scales.back(), 2.0f);
  EXPECT_EQ(plugin->EditorWidth(), 2900) << "the window follows the monitor too";

  plugin->SetContentScale(1.25f);
  EXPECT_FLOAT_EQ(browser.scales.back(), 1.25f);
  sim.windows.MoveToScreenOfDpi(parent, 96);
  EXPECT_FLOAT_EQ(browser.scales.back(), 1.25f) << "the host's scale holds";
}

// Windows refuses SetParent between windows of different DPI awareness: the
// host's window then says why it stays empty, until an open that works.
TEST_F(Window, AParentThatRefusesTheEditorsWindowShowsWhy)
{
  plugin->AttachEditor(parent);
  plugin->DetachEditor();
  const platform::WindowHandle other = MakeParent(1450, 750);
  sim.windows.FailNextSetParents(1);
  plugin->AttachEditor(other);
  const auto children = sim.windows.Children(other);
  ASSERT_EQ(children.size(), 1u) << "no notice in the host's window";
  EXPECT_NE(Record(children[0]).title.find("could not be placed"), std::string::npos) << Record(children[0]).title;

  plugin->DetachEditor();
  EXPECT_TRUE(sim.windows.Children(other).empty()) << "the notice outlived the editor";
  plugin->AttachEditor(other);
  EXPECT_EQ(sim.windows.GetParent(plugin->hostWindow), other);
}

// The browser places its drop-downs and find box from its window's place on
// the screen: a move of the host's window reaches it at the next idle tick,
// once per move.
TEST_F(Window, AMoveOfTheHostsWindowReachesTheBrowser)
{
  plugin->AttachEditor(parent);
  plugin->IdleTick();
  const int settled = browser.moves;
  plugin->IdleTick();
  EXPECT_EQ(browser.moves, settled) << "told of a move that did not happen";
  sim.windows.MoveHostWindow(parent, 300, 200);
  plugin->IdleTick();
  EXPECT_EQ(browser.moves, settled + 1);
  plugin->IdleTick();
  EXPECT_EQ(browser.moves, settled + 1);
}

TEST_F(Window, ResizeIgnoresEmptySizes)
{
  plugin->AttachEditor(parent);
  plugin->ApplyHostSize(641, 422);
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 641, 422}));
  const auto calls = browser.bounds.size();
  plugin->ApplyHostSize(0, 500);
  plugin->ApplyHostSize(500, -1);
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 641, 422}));
  EXPECT_EQ(browser.bounds.size(), calls);
}

TEST_F(Window, HostSizeIsKeptThroughZoomAndRelayout)
{
  plugin->AttachEditor(parent);
  sim.windows.ResizeHostWindow(parent, 900, 500); // the host's frame, then the view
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
  sim.windows.SetDpi(parent, 192);  // 2.0: the editor opens at 2000 x 1200, limits doubled
  plugin->ApplyHostSize(1000, 600); // the host sizes the view before opening it
  plugin->AttachEditor(parent);
  ASSERT_EQ(plugin->EditorWidth(), 2000);
  sim.input.SetCursor({500, 500});
  sim.input.PressPrimary();
  plugin->ReceiveUiMessage(116, 0, 0, nullptr);
  EXPECT_TRUE(Dragging());

  sim.input.SetCursor({700, 540}); // +200 x +40 pixels
  sim.Advance(16);
  EXPECT_EQ(plugin->EditorWidth(), 2200);
  EXPECT_EQ(plugin->EditorHeight(), 1240);
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 2200, 1240}));

  sim.input.SetCursor({-500, 540}); // would be 1000 wide, under 2 x 640
  sim.Advance(16);
  EXPECT_EQ(plugin->EditorWidth(), 1280);
  EXPECT_EQ(plugin->EditorHeight(), 1240);

  sim.input.SetCursor({500, -1000}); // would be 2000 x -300
  sim.Advance(16);
  EXPECT_EQ(plugin->EditorWidth(), 2000);
  EXPECT_EQ(plugin->EditorHeight(), 840);

  sim.input.ReleasePrimary();
  sim.input.SetCursor({900, 900}); // the last reading still counts
  sim.Advance(16);
  EXPECT_FALSE(Dragging());
  EXPECT_EQ(plugin->EditorWidth(), 2400);
  EXPECT_EQ(plugin->EditorHeight(), 1600);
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
  sim.windows.ResizeHostWindow(parent, 1200, 800);
  plugin->IdleTick();
  EXPECT_EQ(plugin->EditorWidth(), 1200);
  EXPECT_EQ(plugin->EditorHeight(), 800);
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 1200, 800}));
  EXPECT_EQ(browser.bounds.back(), (Bounds{0, 0, 1200, 800, 1.0f}));

  // Follows below the limits too; the host is not asked anything.
  sim.windows.ResizeHostWindow(parent, 300, 200);
  plugin->IdleTick();
  EXPECT_EQ(plugin->EditorWidth(), 300);

  // A 40-pixel-high parent is a placeholder: not followed.
  sim.windows.ResizeHostWindow(parent, 1000, 40);
  plugin->IdleTick();
  EXPECT_EQ(plugin->EditorWidth(), 300);
  EXPECT_EQ(plugin->EditorHeight(), 200);
}

TEST_F(Window, IdleFollowsInPhysicalPixels)
{
  sim.windows.SetDpi(parent, 144);
  plugin->AttachEditor(parent);
  TickPastRelayout();
  sim.windows.ResizeHostWindow(parent, 1501, 901);
  plugin->IdleTick();
  EXPECT_EQ(plugin->EditorWidth(), 1501);
  EXPECT_EQ(plugin->EditorHeight(), 901);
}

// Following must settle at every scale, with one resize per change of the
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
    int unsettled = 0;
    for (int32_t width = 640; width <= 2000; ++width)
    {
      const int32_t height = 420 + width % 500;
      fixture.sim.windows.ResizeHostWindow(fixture.parent, width, height);
      const std::size_t before = fixture.browser.bounds.size();
      for (int tick = 0; tick < 3; ++tick)
        p.IdleTick();
      const auto window = fixture.Record(p.hostWindow);
      if (fixture.browser.bounds.size() - before != 1 || window.width != width || window.height != height)
        ++unsettled;
      EXPECT_EQ(p.EditorWidth(), width) << dpi << " " << width;
      EXPECT_EQ(p.EditorHeight(), height) << dpi << " " << width;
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
  sim.windows.ResizeHostWindow(parent, 1200, 800);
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
  LyranexusVST::SetPluginModule(module);
  plugin->AttachEditor(parent);
  LyranexusVST::SetPluginModule(nullptr);
  EXPECT_EQ(Record(plugin->hostWindow).instance, module);
  EXPECT_EQ(Record(ParkingWindow()).instance, module);
}

// A host that opens a second view of the same instance (Steinberg's editor
// host with --secondWindow): the page stays in the view that shows it, the
// other view says where the editor is, and closing either view leaves the
// other one showing something.
TEST_F(Window, ASecondViewShowsThatTheEditorIsOpenElsewhere)
{
#if SMTG_OS_LINUX
  const Steinberg::FIDString type = Steinberg::kPlatformTypeX11EmbedWindowID;
#else
  const Steinberg::FIDString type = Steinberg::kPlatformTypeHWND;
#endif
  const auto noticesIn = [&](platform::WindowHandle frame) {
    std::vector<std::string> titles;
    for (const auto child : sim.windows.Children(frame))
      if (Record(child).role == platform::sim::WindowRole::Notice && sim.windows.IsVisible(child))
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

namespace
{
// The SDK's interfaces have no virtual destructor by design.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// A host's frame as Steinberg's editor host keeps it: it resizes its window
// (the parent) when the view asks, unless it has no window yet, and then
// tells the view its new size if the view does not report it already.
class ResizingFrame : public Steinberg::IPlugFrame
{
public:
  ResizingFrame(platform::sim::Simulation& simulation, platform::WindowHandle parentWindow)
      : sim(simulation), parent(parentWindow)
  {
  }
  Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override
  {
    asked.push_back({newSize->getWidth(), newSize->getHeight()});
    if (!hasWindow)
      return Steinberg::kInternalError;
    Steinberg::ViewRect current;
    view->getSize(&current);
    if (current.getWidth() == newSize->getWidth() && current.getHeight() == newSize->getHeight())
      return Steinberg::kResultTrue;
    sim.windows.ResizeHostWindow(parent, newSize->getWidth(), newSize->getHeight());
    view->onSize(newSize);
    return Steinberg::kResultTrue;
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
  {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

  platform::sim::Simulation& sim;
  platform::WindowHandle parent;
  bool hasWindow = false;
  std::vector<std::pair<int32_t, int32_t>> asked;
};
} // namespace

#if !SMTG_OS_LINUX
// The host's content scale is carried out: the editor takes its designed
// size times the factor and asks the host for it, also when the host sets
// the factor before it has a window (it is asked again on attach); the same
// factor twice changes nothing, and the size the host sets stays the size.
// (On X11 the browser draws at the screen's scale, which decides alone.)
TEST_F(Window, TheHostsScaleResizesTheEditorOnceAndTheHostIsTold)
{
#if SMTG_OS_LINUX
  const Steinberg::FIDString type = Steinberg::kPlatformTypeX11EmbedWindowID;
#else
  const Steinberg::FIDString type = Steinberg::kPlatformTypeHWND;
#endif
  Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(plugin->createView("editor"));
  Steinberg::FUnknownPtr<Steinberg::IPlugViewContentScaleSupport> scaling(view);
  ASSERT_TRUE(scaling);
  ResizingFrame frame(sim, parent);
  view->setFrame(&frame);
  const auto viewSize = [&] {
    Steinberg::ViewRect r;
    view->getSize(&r);
    return std::pair<int32_t, int32_t>{r.getWidth(), r.getHeight()};
  };
  using WH = std::pair<int32_t, int32_t>;
  EXPECT_EQ(viewSize(), (WH{1450, 750}));

  // Before the host's window exists (the host opens it at 1450 x 750).
  EXPECT_EQ(scaling->setContentScaleFactor(1.5f), Steinberg::kResultOk);
  EXPECT_EQ(viewSize(), (WH{2175, 1125}));
  frame.hasWindow = true;
  ASSERT_EQ(view->attached(parent, type), Steinberg::kResultOk);
  EXPECT_EQ(frame.asked.back(), (WH{2175, 1125})) << "asked again once the host has its window";
  EXPECT_EQ(Size(parent), (platform::Rect{0, 0, 2175, 1125}));
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 2175, 1125}));
  EXPECT_EQ(viewSize(), (WH{2175, 1125}));

  // The same factor again, and the screen's DPI, change nothing.
  const auto asked = frame.asked.size();
  scaling->setContentScaleFactor(1.5f);
  view->removed();
  view->attached(parent, type);
  TickPastRelayout();
  EXPECT_EQ(frame.asked.size(), asked);
  EXPECT_EQ(viewSize(), (WH{2175, 1125}));

  // What the host sets is what getSize reports, at any scale.
  sim.windows.ResizeHostWindow(parent, 1450, 750);
  Steinberg::ViewRect hostSize(0, 0, 1450, 750);
  view->onSize(&hostSize);
  TickPastRelayout();
  EXPECT_EQ(viewSize(), (WH{1450, 750}));
  EXPECT_EQ(Size(plugin->hostWindow), (platform::Rect{0, 0, 1450, 750}));

  // Back to 1.0: two thirds of it, asked of the host.
  scaling->setContentScaleFactor(1.0f);
  EXPECT_EQ(frame.asked.back(), (WH{967, 500}));
  EXPECT_EQ(viewSize(), (WH{967, 500}));
  view->removed();
  view->setFrame(nullptr);
}
#endif

// A host sizes its window from getSize before it attaches the view (Ardour
// does, and never takes a later resize): the view answers the designed size
// at the screen's scale, cut to the screen's work area but never below the
// minimum at that scale, and the editor opens at it without asking again.
TEST(ViewSize, TheViewOpensAtTheScreensScaleWithinItsWorkArea)
{
#if SMTG_OS_LINUX
  const Steinberg::FIDString type = Steinberg::kPlatformTypeX11EmbedWindowID;
#else
  const Steinberg::FIDString type = Steinberg::kPlatformTypeHWND;
#endif
  using WH = std::pair<int32_t, int32_t>;
  struct Case
  {
    const char* name;
    std::uint32_t dpi;
    bool dpiFunction;
    platform::Rect workArea;
    WH opened;
  };
  const platform::Rect large{0, 0, 7680, 4320};
  for (const Case& c : {
           Case{"150 %", 144, true, large, {2175, 1125}},
           Case{"125 %", 120, true, large, {1813, 938}},
           Case{"100 %", 96, true, large, {1450, 750}},
           Case{"no DPI function", 144, false, large, {1450, 750}},
           Case{"150 % laptop, 1920 x 1080 less a panel", 144, true, {0, 30, 1920, 1080}, {1920, 1050}},
           Case{"a work area below the minimum", 144, true, {0, 0, 800, 500}, {960, 630}},
           Case{"100 %, a small screen", 96, true, {0, 0, 1366, 728}, {1366, 728}},
       })
  {
    SCOPED_TRACE(c.name);
    WindowFixture f;
    f.sim.windows.SetSystemDpi(c.dpi);
    f.sim.windows.SetDpiFunctionAvailable(c.dpiFunction);
    f.sim.windows.SetWorkArea(c.workArea);
    Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(f.plugin->createView("editor"));
    ResizingFrame frame(f.sim, f.parent);
    frame.hasWindow = true;
    view->setFrame(&frame);
#if SMTG_OS_LINUX
    // Ardour gives its own UI scale, whatever the screen's: not taken.
    Steinberg::FUnknownPtr<Steinberg::IPlugViewContentScaleSupport>(view)->setContentScaleFactor(1.0f);
#endif
    Steinberg::ViewRect r;
    ASSERT_EQ(view->getSize(&r), Steinberg::kResultOk);
    EXPECT_EQ((WH{r.getWidth(), r.getHeight()}), c.opened);

    // The host opens its window at that size and attaches.
    f.sim.windows.ResizeHostWindow(f.parent, r.getWidth(), r.getHeight());
    ASSERT_EQ(view->attached(f.parent, type), Steinberg::kResultOk);
    EXPECT_TRUE(frame.asked.empty()) << "asked for " << frame.asked.back().first << " x " << frame.asked.back().second;
    const auto window = f.Record(f.plugin->hostWindow);
    EXPECT_EQ((WH{window.width, window.height}), c.opened);
    view->removed();
    view->setFrame(nullptr);
  }
}

// A scale found later (the host's window on a screen at 200 %) asks the host
// for no more than the work area either.
TEST(ViewSize, ALaterScaleAsksNoMoreThanTheWorkArea)
{
  WindowFixture f;
  f.sim.windows.SetWorkArea({0, 0, 1920, 1050});
  Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(f.plugin->createView("editor"));
  f.sim.windows.SetDpi(f.parent, 192);
  ResizingFrame frame(f.sim, f.parent);
  frame.hasWindow = true;
  view->setFrame(&frame);
#if SMTG_OS_LINUX
  ASSERT_EQ(view->attached(f.parent, Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultOk);
#else
  ASSERT_EQ(view->attached(f.parent, Steinberg::kPlatformTypeHWND), Steinberg::kResultOk);
#endif
  ASSERT_FALSE(frame.asked.empty());
  EXPECT_EQ(frame.asked.back(), (std::pair<int32_t, int32_t>{1920, 1050}));
  view->removed();
  view->setFrame(nullptr);
}
