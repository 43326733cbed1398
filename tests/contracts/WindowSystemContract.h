#pragma once
// The window system's contract: what the plug-in's windows rely on, on every backend.

#include "contracts/Backend.h"

#include "platform/WindowSystem.h"

#include <thread>

namespace contracts
{

template <class Backend>
class WindowSystemContract : public ContractTest<Backend>
{
};
TYPED_TEST_SUITE_P(WindowSystemContract);

using namespace platform;

TYPED_TEST_P(WindowSystemContract, PostedMessagesWaitForTheLoopInOrderFromAnyThread)
{
  const WindowHandle queue = this->Make(kWsPopup);
  const WindowHandle child = this->MakeEditor();
  ASSERT_NE(queue, nullptr);
  ASSERT_NE(child, nullptr);
  this->RunFor(50); // the systems' own traffic of the creation
  received.clear();

  std::thread other([&] {
    EXPECT_TRUE(Windows().Post(queue, kWmApp, 1, 10));
    EXPECT_TRUE(Windows().Post(child, kWmApp + 1, 2, -20));
  });
  other.join();
  EXPECT_TRUE(received.empty()) << "a post is never delivered on the posting thread, nor before the loop";
  ASSERT_TRUE(this->RunUntil([] { return received.size() >= 2; }));
  this->RunFor(20);
  const std::vector<Received> expected = {{queue, kWmApp, 1, 10}, {child, kWmApp + 1, 2, -20}};
  EXPECT_EQ(received, expected);
}

TYPED_TEST_P(WindowSystemContract, PumpKeepsOrderRunsLatePostsAndDropsDeadWindows)
{
  const WindowHandle first = this->Make(kWsPopup);
  const WindowHandle second = this->Make(kWsPopup);
  ASSERT_NE(second, nullptr);
  // The first message posts a follow-up while the loop runs.
  onMessage = [](WindowHandle window, std::uint32_t message, WParam) {
    if (message == kWmApp + 1)
      Windows().Post(window, kWmApp + 3, 0, 0);
  };
  Windows().Post(first, kWmApp + 1, 0, 0);
  Windows().Post(second, kWmApp + 2, 0, 0);
  Windows().Post(second, kWmApp + 4, 0, 0);
  Windows().Destroy(second);
  received.clear();

  ASSERT_TRUE(this->RunUntil([] { return received.size() >= 2; }));
  this->RunFor(50);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].message, kWmApp + 1);
  EXPECT_EQ(received[1].message, kWmApp + 3);
  EXPECT_FALSE(Windows().Post(second, kWmApp, 0, 0));
  EXPECT_FALSE(Windows().Post(nullptr, kWmApp, 0, 0));
}

TYPED_TEST_P(WindowSystemContract, CreateFailsWithoutClassOrValidParent)
{
  const WindowHandle dead = this->Make(kWsPopup);
  ASSERT_NE(dead, nullptr);
  Windows().Destroy(dead);
  struct Case
  {
    const char* what;
    const char* className;
    std::uint32_t style;
    WindowHandle parent;
  } cases[] = {
      {"unknown class", "LnNoSuchClass", kWsPopup, nullptr},
      {"child without parent", ContractTest<TypeParam>::kClass, kWsChild, nullptr},
      {"destroyed parent", ContractTest<TypeParam>::kClass, kWsChild, dead},
  };
  for (const auto& c : cases)
    EXPECT_EQ(this->Make(c.style, c.parent, c.className), nullptr) << c.what;
}

TYPED_TEST_P(WindowSystemContract, RegisteringAClassTwiceFails)
{
  ASSERT_TRUE(Windows().RegisterWindowClass(WindowClass("LnContractOnce", &RecordingProc)));
  EXPECT_FALSE(Windows().RegisterWindowClass(WindowClass("LnContractOnce", &RecordingProc)));
  EXPECT_FALSE(Windows().RegisterWindowClass(WindowClass("LnContractNoProcedure", nullptr)));
  EXPECT_NE(this->Make(kWsPopup, nullptr, "LnContractOnce"), nullptr);
}

// The editor's window is parked in a hidden pop-up while the editor is
// closed, and moves to the host's next window when it opens again.
TYPED_TEST_P(WindowSystemContract, ReparentingMovesWindowBetweenParents)
{
  const WindowHandle hostFrame = this->backend.HostWindow();
  const WindowHandle parking = this->Make(kWsPopup);
  const WindowHandle child = this->Make(kWsChild | kWsVisible | kWsClipChildren, hostFrame);
  const WindowHandle grandChild = this->Make(kWsChild | kWsVisible, child);
  ASSERT_NE(parking, nullptr);
  ASSERT_NE(grandChild, nullptr);
  EXPECT_EQ(Windows().GetParent(hostFrame), nullptr);
  EXPECT_EQ(Windows().GetParent(child), hostFrame);
  EXPECT_TRUE(Windows().IsVisible(grandChild));
  EXPECT_TRUE(Windows().IsChild(hostFrame, grandChild));
  EXPECT_FALSE(Windows().IsChild(child, hostFrame));
  EXPECT_FALSE(Windows().IsChild(child, child));

  // Closing the editor: hidden and parked.
  EXPECT_TRUE(Windows().Show(child, false)) << "it was visible";
  ASSERT_TRUE(Windows().SetParent(child, parking));
  EXPECT_EQ(Windows().GetParent(child), parking);
  EXPECT_TRUE(Windows().IsChild(parking, grandChild));
  EXPECT_FALSE(Windows().IsChild(hostFrame, grandChild));
  EXPECT_FALSE(Windows().IsVisible(grandChild));

  // Opening it again in another window of the host.
  const WindowHandle newFrame = this->backend.HostWindow();
  ASSERT_TRUE(Windows().SetParent(child, newFrame));
  EXPECT_FALSE(Windows().Show(child, true)) << "it was hidden";
  EXPECT_EQ(Windows().GetParent(child), newFrame);
  EXPECT_TRUE(Windows().IsVisible(grandChild));

  EXPECT_FALSE(Windows().SetParent(child, grandChild)) << "a window cannot move under its own descendant";
  EXPECT_FALSE(Windows().SetParent(child, child));
  EXPECT_EQ(Windows().GetParent(child), newFrame);
}

TYPED_TEST_P(WindowSystemContract, DestroyTakesDescendantsAndTheirTimers)
{
  const WindowHandle parent = this->Make(kWsPopup);
  const WindowHandle child = this->Make(kWsChild, parent);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(Windows().SetWindowTimer(parent, 1, 20));
  ASSERT_TRUE(Windows().SetWindowTimer(child, 2, 20));
  const auto ticked = [](WindowHandle window) {
    for (const Received& r : received)
      if (r.window == window && r.message == kWmTimer)
        return true;
    return false;
  };
  ASSERT_TRUE(this->RunUntil([&] { return ticked(parent) && ticked(child); }));
  received.clear();

  ASSERT_TRUE(Windows().Destroy(parent));
  const std::vector<Received> expected = {{parent, kWmDestroy, 0, 0}, {child, kWmDestroy, 0, 0}};
  EXPECT_EQ(received, expected) << "parent first";
  EXPECT_FALSE(Windows().IsWindow(parent));
  EXPECT_FALSE(Windows().IsWindow(child));

  received.clear();
  this->RunFor(200);
  EXPECT_TRUE(received.empty()) << "no timer of theirs runs on";
  EXPECT_FALSE(Windows().Destroy(parent));
}

TYPED_TEST_P(WindowSystemContract, DestroyInsideItsOwnDestroyMessageIsHarmless)
{
  const WindowHandle window = this->Make(kWsPopup);
  ASSERT_NE(window, nullptr);
  onMessage = [](WindowHandle self, std::uint32_t message, WParam) {
    if (message == kWmDestroy)
      Windows().Destroy(self);
  };
  EXPECT_TRUE(Windows().Destroy(window));
  EXPECT_EQ(CountOf(kWmDestroy), 1u);
  EXPECT_FALSE(Windows().IsWindow(window));
}

TYPED_TEST_P(WindowSystemContract, SetPositionHonoursFlagsAndClientRectFollows)
{
  const WindowHandle window = this->Make(kWsChild, this->backend.HostWindow());
  ASSERT_NE(window, nullptr);
  struct Case
  {
    std::uint32_t flags;
    Rect client;
    bool visible;
  } cases[] = {
      {kSwpShowWindow, {0, 0, 640, 480}, true},
      {kSwpNoSize, {0, 0, 100, 80}, false},
      {kSwpNoMove | kSwpNoZOrder | kSwpNoActivate, {0, 0, 640, 480}, false},
  };
  for (const auto& c : cases)
  {
    ASSERT_TRUE(Windows().SetPosition(window, 0, 0, 100, 80, kSwpHideWindow));
    ASSERT_TRUE(Windows().SetPosition(window, 5, 6, 640, 480, c.flags));
    Rect client;
    ASSERT_TRUE(Windows().ClientRect(window, client));
    EXPECT_EQ(client, c.client) << c.flags;
    EXPECT_EQ(Windows().IsVisible(window), c.visible) << c.flags;
  }
  Rect unchanged;
  EXPECT_FALSE(Windows().ClientRect(nullptr, unchanged));
  EXPECT_FALSE(Windows().SetPosition(nullptr, 0, 0, 1, 1, 0));
}

TYPED_TEST_P(WindowSystemContract, ShowReportsPreviousVisibility)
{
  const WindowHandle window = this->Make(kWsChild, this->backend.HostWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(Windows().IsVisible(window));
  EXPECT_FALSE(Windows().Show(window, true));
  EXPECT_TRUE(Windows().IsVisible(window));
  EXPECT_TRUE(Windows().Show(window, false));
  EXPECT_FALSE(Windows().IsVisible(window));
}

TYPED_TEST_P(WindowSystemContract, WindowTimerDeliversWmTimerWithItsId)
{
  const WindowHandle window = this->Make(kWsPopup);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(Windows().SetWindowTimer(window, 0x4C4E, 16));
  ASSERT_TRUE(Windows().SetWindowTimer(window, 0x4C4E, 20)) << "setting an id again restarts it";
  ASSERT_TRUE(this->RunUntil([] { return CountOf(kWmTimer) >= 2; }));
  EXPECT_EQ(received[0], (Received{window, kWmTimer, 0x4C4E, received[0].lParam}));
  EXPECT_TRUE(Windows().KillWindowTimer(window, 0x4C4E));
  EXPECT_FALSE(Windows().KillWindowTimer(window, 0x4C4E));
  EXPECT_FALSE(Windows().KillWindowTimer(window, 1));
  EXPECT_FALSE(Windows().SetWindowTimer(nullptr, 1, 16));
  received.clear();
  this->RunFor(100);
  EXPECT_EQ(CountOf(kWmTimer), 0u) << "killed";
}

TYPED_TEST_P(WindowSystemContract, DpiIsTheWindowsAndItsChildrenShareIt)
{
  const WindowHandle editor = this->MakeEditor();
  const WindowHandle child = this->Make(kWsChild, editor);
  ASSERT_NE(child, nullptr);
  const std::uint32_t dpi = Windows().DpiForWindow(editor);
  EXPECT_GE(dpi, kDefaultDpi);
  EXPECT_EQ(Windows().DpiForWindow(child), dpi);
  EXPECT_EQ(Windows().DpiForWindow(nullptr), 0u);

  // Before any window: the one screen's DPI and a work area on it.
  EXPECT_EQ(Windows().ScreenDpi(), dpi);
  Rect area;
  ASSERT_TRUE(Windows().WorkArea(area));
  EXPECT_GT(area.Width(), 0);
  EXPECT_GT(area.Height(), 0);
}

// The plug-in's windows, said as what it does with them.

TYPED_TEST_P(WindowSystemContract, EditorWindowOpensInTheHostsWindowAndParksBetweenOpens)
{
  const WindowHandle hostFrame = this->backend.HostWindow();
  int destroyed = 0;
  WindowCallbacks callbacks;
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

  ASSERT_TRUE(Windows().SetBounds(editor, Rect{0, 0, 800, 450}));
  ASSERT_TRUE(Windows().SetVisible(editor, true));
  EXPECT_TRUE(Windows().IsVisible(editor));
  ASSERT_TRUE(Windows().ClientRect(editor, client));
  EXPECT_EQ(client, (Rect{0, 0, 800, 450}));

  // Closed: hidden and parked in a window that is never shown.
  ASSERT_TRUE(Windows().SetVisible(editor, false));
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

  EXPECT_EQ(destroyed, 0);
  ASSERT_TRUE(Windows().Destroy(editor));
  EXPECT_EQ(destroyed, 1) << "the owner hears of its window's end";
  EXPECT_FALSE(Windows().IsWindow(editor));

  EXPECT_EQ(Windows().CreateEditorWindow(nullptr, 640, 360, nullptr, {}), nullptr) << "an editor needs a parent";
  EXPECT_FALSE(Windows().SetVisible(editor, true)) << "gone";
  EXPECT_FALSE(Windows().SetBounds(editor, Rect{0, 0, 10, 10}));
  EXPECT_FALSE(Windows().PassKeyToHost(editor, 0x20, true));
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
  EXPECT_EQ(client, (Rect{0, 0, 400, 120}));
  ASSERT_TRUE(Windows().SetBounds(notice, Rect{0, 0, 600, 300}));
  ASSERT_TRUE(Windows().ClientRect(notice, client));
  EXPECT_EQ(client, (Rect{0, 0, 600, 300}));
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
  ASSERT_TRUE(Windows().BeginMouseDrag(editor, [&steps] { ++steps; }));
  ASSERT_TRUE(this->RunUntil([&steps] { return steps >= 3; }));

  // A step that ends the drag is the last one.
  steps = 0;
  ASSERT_TRUE(Windows().BeginMouseDrag(editor, [&steps, editor] {
    ++steps;
    Windows().EndMouseDrag(editor);
  }));
  ASSERT_TRUE(this->RunUntil([&steps] { return steps >= 1; }));
  this->RunFor(100);
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(Windows().EndMouseDrag(editor)) << "no drag runs";

  const WindowHandle notice = Windows().CreateNotice(editor, Rect{0, 0, 10, 10}, "x");
  EXPECT_FALSE(Windows().BeginMouseDrag(notice, [] {})) << "only the editor's window follows a drag";
  EXPECT_FALSE(Windows().BeginMouseDrag(nullptr, [] {}));
}

REGISTER_TYPED_TEST_SUITE_P(WindowSystemContract, PostedMessagesWaitForTheLoopInOrderFromAnyThread,
                            PumpKeepsOrderRunsLatePostsAndDropsDeadWindows, CreateFailsWithoutClassOrValidParent,
                            RegisteringAClassTwiceFails, ReparentingMovesWindowBetweenParents,
                            DestroyTakesDescendantsAndTheirTimers, DestroyInsideItsOwnDestroyMessageIsHarmless,
                            SetPositionHonoursFlagsAndClientRectFollows, ShowReportsPreviousVisibility,
                            WindowTimerDeliversWmTimerWithItsId, DpiIsTheWindowsAndItsChildrenShareIt,
                            EditorWindowOpensInTheHostsWindowAndParksBetweenOpens,
                            NoticeIsAVisibleChildThatFollowsItsBoundsAndGoesWithItsParent, MouseDragStepsUntilItEnds);

} // namespace contracts
