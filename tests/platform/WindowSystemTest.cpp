// The simulated windows' own driving: what the plug-in's window tests rely
// on beyond the contract (failures on demand, DPI per window, the host's
// move to another screen, the drag on the clock).

#include "platform/WindowSystem.h"
#include "platform/sim/Simulation.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace platform;

// Each test gets a fresh simulation, so windows, DPI settings and pending failures do not reach
// the next test.
class SimWindowSystemTest : public ::testing::Test
{
protected:
  // Returns null when the creation fails, which the failure test relies on. The callbacks are
  // taken by value so that they can be moved on.
  WindowHandle Editor(WindowHandle parent, WindowCallbacks callbacks = {})
  {
    return Windows().CreateEditorWindow(parent, 100, 80, nullptr, std::move(callbacks));
  }

  sim::Simulation sim;
};

TEST_F(SimWindowSystemTest, MadeWindowsFailOnDemandThenSucceed)
{
  const WindowHandle frame = sim.windows.CreateHostWindow(1000, 700);
  // The frame is made before the failures are set. The three that follow are shared by all kinds
  // of made window: editor, parking window and notice use one each, and the fourth creation
  // succeeds.
  sim.windows.FailNextCreates(3);
  EXPECT_EQ(Editor(frame), nullptr);
  EXPECT_EQ(Windows().CreateParkingWindow(nullptr), nullptr);
  EXPECT_EQ(Windows().CreateNotice(frame, Rect{0, 0, 10, 10}, "x"), nullptr);
  const WindowHandle editor = Editor(frame);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(sim.windows.Inspect(editor)->instance, sim::SimWindowSystem::ExecutableHandle())
      << "no module named: the executable's";

  // Only one failure is set, so the same call fails once and then succeeds.
  sim.windows.FailNextSetParents(1);
  const WindowHandle other = sim.windows.CreateHostWindow(1000, 700);
  EXPECT_FALSE(Windows().SetParent(editor, other));
  EXPECT_TRUE(Windows().SetParent(editor, other));
}

TEST_F(SimWindowSystemTest, DpiIsPerWindowAndInheritedByChildren)
{
  const WindowHandle frame = sim.windows.CreateHostWindow(1000, 700);
  const WindowHandle other = sim.windows.CreateHostWindow(1000, 700);
  const WindowHandle child = Editor(frame);
  EXPECT_EQ(Windows().DpiForWindow(child), kDefaultDpi);

  // Set on the frame but read through its child, which has no value of its own; the other host
  // keeps 96.
  sim.windows.SetDpi(frame, 144);
  EXPECT_EQ(Windows().DpiForWindow(child), 144u);
  EXPECT_EQ(Windows().DpiForWindow(other), 96u);

  Windows().SetParent(child, other); // moved to another monitor
  EXPECT_EQ(Windows().DpiForWindow(child), 96u);
  // Neither the child nor its new parent has a DPI of its own, so both follow the system value,
  // from 96 to 120.
  sim.windows.SetSystemDpi(120);
  EXPECT_EQ(Windows().DpiForWindow(child), 120u);
  EXPECT_EQ(Windows().ScreenDpi(), 120u);

  sim.windows.SetDpiFunctionAvailable(false);
  // Without the function the answer is 0 even for the frame, which was given 144 above.
  EXPECT_EQ(Windows().DpiForWindow(frame), 0u);
  EXPECT_EQ(Windows().ScreenDpi(), 0u);
}

TEST_F(SimWindowSystemTest, AMoveToAnotherScreenTellsEachWindowUnderTheHostsParentsFirst)
{
  const WindowHandle frame = sim.windows.CreateHostWindow(1000, 700);
  // A host window nested in the frame, so the editor placed in it lies one level deeper than the
  // outer editor.
  const WindowHandle inner = sim.windows.CreateHostWindow(900, 600, frame);
  std::vector<std::string> heard;
  WindowCallbacks outerCallbacks;
  // Reads the DPI of a window further down from inside the first callback: hearing 192 there shows
  // that the new scale is in place below before the outer editor is told.
  outerCallbacks.scaleChanged = [&] { heard.push_back("outer " + std::to_string(Windows().DpiForWindow(inner))); };
  const WindowHandle outer = Editor(frame, outerCallbacks);
  WindowCallbacks innerCallbacks;
  innerCallbacks.scaleChanged = [&] { heard.push_back("inner"); };
  ASSERT_NE(Editor(inner, innerCallbacks), nullptr);
  // The notice has no callback to call, so the move has to pass over it.
  ASSERT_NE(Windows().CreateNotice(outer, Rect{0, 0, 10, 10}, "x"), nullptr) << "a window without callbacks";

  sim.windows.MoveToScreenOfDpi(frame, 192);
  EXPECT_EQ(heard, (std::vector<std::string>{"outer 192", "inner"}));
  EXPECT_EQ(Windows().DpiForWindow(outer), 192u);
}

TEST_F(SimWindowSystemTest, ADragStepsOnTheClockAndABeginAgainStartsItsPeriodAnew)
{
  const WindowHandle editor = Editor(sim.windows.CreateHostWindow(1000, 700));
  int steps = 0;
  ASSERT_TRUE(Windows().BeginMouseDrag(editor, [&steps] { ++steps; }));
  EXPECT_TRUE(sim.windows.Dragging(editor));
  // 15 and then 1 make up the drag's period of 16 ms, which shows that the step comes neither
  // early nor late.
  sim.Advance(15);
  EXPECT_EQ(steps, 0) << "the first step comes one period after the press";
  sim.Advance(1);
  EXPECT_EQ(steps, 1);
  sim.Advance(10);
  // Begun at 26 ms, while the old drag's next step was due at 32. The new one is due at 42, so
  // steps stays 1 at 41 and becomes 101 at 42; a surviving old drag would have made it 2.
  ASSERT_TRUE(Windows().BeginMouseDrag(editor, [&steps] { steps += 100; }));
  sim.Advance(15);
  EXPECT_EQ(steps, 1) << "one drag at a time, the new one from now";
  sim.Advance(1);
  EXPECT_EQ(steps, 101);

  ASSERT_TRUE(Windows().EndMouseDrag(editor));
  EXPECT_FALSE(sim.windows.Dragging(editor));
  // Long enough for six more steps if the drag were still running.
  sim.Advance(100);
  EXPECT_EQ(steps, 101);
  EXPECT_EQ(sim.clock.ScheduledCount(), 0u) << "nothing left on the clock";
}

TEST_F(SimWindowSystemTest, ResetForgetsWindowsDragsKeysAndSettings)
{
  // Builds up one of each thing the reset must forget: windows, a drag, a passed key, a system DPI
  // and a pending failure.
  const WindowHandle editor = Editor(sim.windows.CreateHostWindow(1000, 700));
  ASSERT_TRUE(Windows().BeginMouseDrag(editor, [] {}));
  ASSERT_TRUE(Windows().PassKeyToHost(editor, 0x20, true));
  sim.windows.SetSystemDpi(144);
  // Left unused on purpose: had the reset kept it, the creation at the end of this test would
  // return null.
  sim.windows.FailNextCreates(1);
  sim.Reset();
  EXPECT_EQ(sim.windows.WindowCount(), 0u);
  EXPECT_TRUE(sim.windows.PassedKeys().empty());
  EXPECT_EQ(sim.clock.ScheduledCount(), 0u);
  EXPECT_EQ(Windows().ScreenDpi(), kDefaultDpi);
  EXPECT_NE(Editor(sim.windows.CreateHostWindow(10, 10)), nullptr);
}

} // namespace
