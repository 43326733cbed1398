/*
 * Builds small window trees (host window, editor, notice, parking window) and checks how
 * parentage, visibility, bounds, drags and destruction act on each other. The backend supplies the
 * host's windows and can destroy them; the rest goes through platform::Windows(). Results of
 * direct calls are checked at once, while drag steps and the loss of a host window are awaited
 * with RunUntil. That something no longer happens is checked by letting RunFor pass and comparing
 * counters again.
 */
#pragma once
// The window system's contract: what the plug-in's windows rely on, on every backend.

#include "contracts/Backend.h"

#include "platform/WindowSystem.h"

namespace contracts
{

template <class Backend>
class WindowSystemContract : public ContractTest<Backend>
{
};
TYPED_TEST_SUITE_P(WindowSystemContract);

using namespace platform;

TYPED_TEST_P(WindowSystemContract, EditorWindowOpensInTheHostsWindowAndParksBetweenOpens)
{
  const WindowHandle hostFrame = this->backend.HostWindow();
  int destroyed = 0;
  WindowCallbacks callbacks;
  // Counts calls, so the test can tell parking and reopening (still 0) from the real end (exactly
  // 1).
  callbacks.destroyed = [&destroyed] { ++destroyed; };
  const WindowHandle editor = Windows().CreateEditorWindow(hostFrame, 640, 360, nullptr, callbacks);
  const WindowHandle parking = Windows().CreateParkingWindow(nullptr);
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(parking, nullptr);
  this->made.push_back(parking);
  EXPECT_EQ(Windows().GetParent(editor), hostFrame);
  EXPECT_FALSE(Windows().IsVisible(editor)) << "hidden until the editor shows it";
  Rect client;
  ASSERT_TRUE(Windows().ClientRect(editor, client));
  EXPECT_EQ(client, (Rect{0, 0, 640, 360}));

  // The size is set while the window is still hidden and read back after it is shown, so showing
  // must not restore the 640 by 360 it was created with.
  ASSERT_TRUE(Windows().SetBounds(editor, Rect{0, 0, 800, 450}));
  ASSERT_TRUE(Windows().SetVisible(editor, true));
  EXPECT_TRUE(Windows().IsVisible(editor));
  ASSERT_TRUE(Windows().ClientRect(editor, client));
  EXPECT_EQ(client, (Rect{0, 0, 800, 450}));

  // Closed: hidden and parked in a window that is never shown.
  ASSERT_TRUE(Windows().SetVisible(editor, false));
  // Moving the editor out of the host's frame lets it outlast that frame, since a window ends with
  // its parent. It is already hidden, and the parking window is hidden too.
  ASSERT_TRUE(Windows().SetParent(editor, parking));
  EXPECT_EQ(Windows().GetParent(parking), nullptr);
  EXPECT_FALSE(Windows().IsVisible(parking));
  EXPECT_FALSE(Windows().IsVisible(editor));
  // Opened again in another window of the host.
  const WindowHandle newFrame = this->backend.HostWindow();
  ASSERT_TRUE(Windows().SetParent(editor, newFrame));
  ASSERT_TRUE(Windows().SetVisible(editor, true));
  EXPECT_TRUE(Windows().IsChild(newFrame, editor));
  EXPECT_TRUE(Windows().IsVisible(editor));

  // Hiding, parking and reopening must keep the same window: a backend that destroyed and rebuilt
  // it on the way would have raised the count.
  EXPECT_EQ(destroyed, 0);
  ASSERT_TRUE(Windows().Destroy(editor));
  // The loop is not run between the two lines, so the callback must have been called before
  // Destroy returned.
  EXPECT_EQ(destroyed, 1) << "the owner hears of its window's end";
  EXPECT_FALSE(Windows().IsWindow(editor));
}

TYPED_TEST_P(WindowSystemContract, NoticeIsAVisibleChildThatFollowsItsBoundsAndGoesWithItsParent)
{
  const WindowHandle editor = Windows().CreateEditorWindow(this->backend.HostWindow(), 640, 360, nullptr, {});
  ASSERT_NE(editor, nullptr);
  this->made.push_back(editor);
  ASSERT_TRUE(Windows().SetVisible(editor, true));
  const WindowHandle notice = Windows().CreateNotice(editor, Rect{10, 20, 410, 140},
                                                     "Lyranexus\r\n\r\nL'\xC3\xA9"
                                                     "diteur est ailleurs.");
  ASSERT_NE(notice, nullptr) << "no notice: the editor's window says nothing";
  EXPECT_TRUE(Windows().IsVisible(notice));
  EXPECT_EQ(Windows().GetParent(notice), editor);
  Rect client;
  ASSERT_TRUE(Windows().ClientRect(notice, client));
  // Rect holds edges, not a size: 410 - 10 = 400 wide and 140 - 20 = 120 high. The client
  // rectangle starts at 0, 0 wherever the notice lies in its parent.
  EXPECT_EQ(client, (Rect{0, 0, 400, 120}));
  ASSERT_TRUE(Windows().SetBounds(notice, Rect{0, 0, 600, 300}));
  ASSERT_TRUE(Windows().ClientRect(notice, client));
  EXPECT_EQ(client, (Rect{0, 0, 600, 300}));
  // Without a parent the notice is refused; it must not turn into a top-level window.
  EXPECT_EQ(Windows().CreateNotice(nullptr, Rect{0, 0, 10, 10}, "x"), nullptr);
  ASSERT_TRUE(Windows().Destroy(editor));
  EXPECT_FALSE(Windows().IsWindow(notice)) << "it goes with its parent";
}

TYPED_TEST_P(WindowSystemContract, MouseDragStepsUntilItEnds)
{
  const WindowHandle editor = Windows().CreateEditorWindow(this->backend.HostWindow(), 640, 360, nullptr, {});
  ASSERT_NE(editor, nullptr);
  this->made.push_back(editor);
  int steps = 0;
  // The test sends no mouse movement, so the steps have to keep coming by themselves while the
  // button state and pointer stay untouched.
  ASSERT_TRUE(Windows().BeginMouseDrag(editor, [&steps] { ++steps; }));
  ASSERT_TRUE(this->RunUntil([&steps] { return steps >= 3; }));

  // A step that ends the drag is the last one.
  steps = 0;
  // The first drag was not ended, so this call must succeed while one is running and take its
  // place. Both callbacks raise the same counter, so a late step from the old one would also break
  // the count of 1 below.
  ASSERT_TRUE(Windows().BeginMouseDrag(editor, [&steps, editor] {
    ++steps;
    Windows().EndMouseDrag(editor);
  }));
  ASSERT_TRUE(this->RunUntil([&steps] { return steps >= 1; }));
  // RunUntil can only wait for something to happen; this gives an unwanted second step time to
  // show up.
  this->RunFor(100);
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(Windows().EndMouseDrag(editor)) << "no drag runs";

  const WindowHandle notice = Windows().CreateNotice(editor, Rect{0, 0, 10, 10}, "x");
  EXPECT_FALSE(Windows().BeginMouseDrag(notice, [] {})) << "only the editor's window follows a drag";
  EXPECT_FALSE(Windows().BeginMouseDrag(nullptr, [] {}));
}

// The editor's window carries its notice with it wherever it goes, and
// never under its own children.
TYPED_TEST_P(WindowSystemContract, ReparentingCarriesTheEditorsChildrenAndRefusesCycles)
{
  const WindowHandle editor = this->MakeEditor();
  ASSERT_NE(editor, nullptr);
  const WindowHandle hostFrame = Windows().GetParent(editor);
  const WindowHandle notice = Windows().CreateNotice(editor, Rect{0, 0, 200, 100}, "x");
  const WindowHandle parking = Windows().CreateParkingWindow(nullptr);
  ASSERT_NE(notice, nullptr);
  ASSERT_NE(parking, nullptr);
  this->made.push_back(parking);
  EXPECT_EQ(Windows().GetParent(hostFrame), nullptr);
  EXPECT_TRUE(Windows().IsVisible(notice));
  // The notice is two levels down (host frame, editor, notice), so IsChild covers every depth. The
  // next two checks fix its direction and that a window is not its own child.
  EXPECT_TRUE(Windows().IsChild(hostFrame, notice));
  EXPECT_FALSE(Windows().IsChild(editor, hostFrame));
  EXPECT_FALSE(Windows().IsChild(editor, editor));

  ASSERT_TRUE(Windows().SetVisible(editor, false));
  // The notice was not hidden itself: IsVisible also depends on the parents being shown.
  EXPECT_FALSE(Windows().IsVisible(notice)) << "hidden with its parent";
  ASSERT_TRUE(Windows().SetParent(editor, parking));
  EXPECT_TRUE(Windows().IsChild(parking, notice));
  EXPECT_FALSE(Windows().IsChild(hostFrame, notice));

  EXPECT_FALSE(Windows().SetParent(editor, notice)) << "a window cannot move under its own descendant";
  EXPECT_FALSE(Windows().SetParent(editor, editor));
  // Both refused moves must leave the tree as it was, with the editor still parked.
  EXPECT_EQ(Windows().GetParent(editor), parking);
}

TYPED_TEST_P(WindowSystemContract, DestroyTakesTheChildrenAndTheDragAndIsHeardOnce)
{
  int destroyed = 0;
  WindowHandle editor = nullptr;
  WindowCallbacks callbacks;
  // Captures editor by reference because the handle is assigned only after MakeEditor returns. A
  // copy would hold nullptr, and the inner Destroy would then fail for being given no window, not
  // because the window is already going.
  callbacks.destroyed = [&] {
    ++destroyed;
    EXPECT_FALSE(Windows().Destroy(editor)) << "already going";
  };
  editor = this->MakeEditor(callbacks);
  ASSERT_NE(editor, nullptr);
  const WindowHandle notice = Windows().CreateNotice(editor, Rect{0, 0, 200, 100}, "x");
  ASSERT_NE(notice, nullptr);
  int steps = 0;
  ASSERT_TRUE(Windows().BeginMouseDrag(editor, [&steps] { ++steps; }));
  ASSERT_TRUE(this->RunUntil([&steps] { return steps >= 1; }));

  ASSERT_TRUE(Windows().Destroy(editor));
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(Windows().IsWindow(editor));
  EXPECT_FALSE(Windows().IsWindow(notice)) << "it goes with its parent";
  // The number of steps by now depends on timing, so the test compares with this count and not
  // with a fixed one.
  const int stepsAtTheEnd = steps;
  this->RunFor(100);
  EXPECT_EQ(steps, stepsAtTheEnd) << "the drag ended with the window";
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(Windows().Destroy(editor));
}

// A host may destroy its window with ours still in it, before it tells us.
TYPED_TEST_P(WindowSystemContract, TheHostDestroyingItsWindowEndsTheEditorsWindow)
{
  const WindowHandle hostFrame = this->backend.HostWindow();
  int destroyed = 0;
  WindowCallbacks callbacks;
  callbacks.destroyed = [&destroyed] { ++destroyed; };
  const WindowHandle editor = Windows().CreateEditorWindow(hostFrame, 640, 360, nullptr, callbacks);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(Windows().SetVisible(editor, true));
  int steps = 0;
  // No step is awaited here, so the host's window may go before the drag has made its first one.
  ASSERT_TRUE(Windows().BeginMouseDrag(editor, [&steps] { ++steps; }));

  this->backend.DestroyHostWindow(hostFrame);
  // Unlike after our own Destroy, the news may arrive through the loop, so it is awaited. The
  // later check of the same count catches a second call.
  ASSERT_TRUE(this->RunUntil([&] { return destroyed == 1; }));
  EXPECT_FALSE(Windows().IsWindow(editor));
  const int stepsAtTheEnd = steps;
  this->RunFor(100);
  EXPECT_EQ(steps, stepsAtTheEnd);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(Windows().Destroy(editor));
}

TYPED_TEST_P(WindowSystemContract, DpiIsTheWindowsAndItsChildrenShareIt)
{
  const WindowHandle editor = this->MakeEditor();
  ASSERT_NE(editor, nullptr);
  const WindowHandle notice = Windows().CreateNotice(editor, Rect{0, 0, 200, 100}, "x");
  const std::uint32_t dpi = Windows().DpiForWindow(editor);
  EXPECT_GE(dpi, kDefaultDpi);
  EXPECT_EQ(Windows().DpiForWindow(notice), dpi);
  // 0 stands for no window and cannot be mistaken for a real value, which is at least kDefaultDpi.
  EXPECT_EQ(Windows().DpiForWindow(nullptr), 0u);

  // Before any window: the one screen's DPI and a work area on it.
  EXPECT_EQ(Windows().ScreenDpi(), dpi);
  Rect area;
  ASSERT_TRUE(Windows().WorkArea(area));
  EXPECT_GT(area.Width(), 0);
  EXPECT_GT(area.Height(), 0);
}

// Every call on a window that is gone fails, and none makes a window.
TYPED_TEST_P(WindowSystemContract, CallsOnAWindowThatIsGoneFail)
{
  const WindowHandle dead = Windows().CreateEditorWindow(this->backend.HostWindow(), 100, 100, nullptr, {});
  ASSERT_NE(dead, nullptr);
  ASSERT_TRUE(Windows().Destroy(dead));
  // A handle that once named a window and the null handle must get the same answers from each
  // call.
  for (const WindowHandle gone : {dead, WindowHandle{}})
  {
    // Four different values, so that a failed ClientRect which clears or partly writes the
    // rectangle is noticed.
    Rect rect{1, 2, 3, 4};
    EXPECT_EQ(Windows().CreateEditorWindow(gone, 100, 100, nullptr, {}), nullptr);
    EXPECT_EQ(Windows().CreateNotice(gone, Rect{0, 0, 10, 10}, "x"), nullptr);
    EXPECT_FALSE(Windows().IsWindow(gone));
    EXPECT_FALSE(Windows().SetBounds(gone, Rect{0, 0, 10, 10}));
    EXPECT_FALSE(Windows().SetVisible(gone, true));
    EXPECT_FALSE(Windows().IsVisible(gone));
    EXPECT_FALSE(Windows().ClientRect(gone, rect));
    EXPECT_EQ(rect, (Rect{1, 2, 3, 4})) << "left as it was";
    EXPECT_FALSE(Windows().SetParent(gone, nullptr));
    EXPECT_EQ(Windows().GetParent(gone), nullptr);
    EXPECT_EQ(Windows().DpiForWindow(gone), 0u);
    EXPECT_FALSE(Windows().PassKeyToHost(gone, 0x20, true));
    EXPECT_FALSE(Windows().BeginMouseDrag(gone, [] {}));
    EXPECT_FALSE(Windows().Destroy(gone));
  }
}

// googletest compares this list with the tests defined above and stops the run if one is missing,
// so a test that is added or renamed must be changed here too.
REGISTER_TYPED_TEST_SUITE_P(WindowSystemContract, EditorWindowOpensInTheHostsWindowAndParksBetweenOpens,
                            NoticeIsAVisibleChildThatFollowsItsBoundsAndGoesWithItsParent, MouseDragStepsUntilItEnds,
                            ReparentingCarriesTheEditorsChildrenAndRefusesCycles,
                            DestroyTakesTheChildrenAndTheDragAndIsHeardOnce,
                            TheHostDestroyingItsWindowEndsTheEditorsWindow, DpiIsTheWindowsAndItsChildrenShareIt,
                            CallsOnAWindowThatIsGoneFail);

} // namespace contracts
