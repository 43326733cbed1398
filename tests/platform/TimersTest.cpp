/*
 * Checks when timers, mouse drags and posted calls run on the simulation's virtual clock. Time
 * moves only when a test calls Advance or RunFor, so the expected ticks are exact. A timer
 * callback receives nothing but its id, so the callbacks write to a global event list, which SetUp
 * empties before each test. Tests start their timers or drags, move the clock, then compare the
 * list with ticks counted from the clock's start.
 */
#include "platform/ClockService.h"
#include "platform/TimerService.h"
#include "platform/UiThread.h"
#include "platform/WindowSystem.h"
#include "platform/sim/Simulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace platform;

// Every timer event as "<what>@<tick>", in firing order.
std::vector<std::string> events;
// SetThreadTimer returns 0 on failure, so 0 matches no running timer and means that none is
// killed.
TimerId killOnFire = 0;

void Note(const std::string& what)
{
  // The clock is read during the callback, so the entry carries the tick at which the event fired,
  // not the end of the advance.
  events.push_back(what + "@" + std::to_string(Clock().TickCount()));
}

void ThreadTick(TimerId id)
{
  // Noted before the kill, so the firing that ends the timer is still recorded.
  Note("thread" + std::to_string(id));
  if (id == killOnFire)
    Timers().KillThreadTimer(id);
}

class TimersTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    events.clear();
    killOnFire = 0;
  }
  // An editor's window whose resize drag notes its steps, as "drag".
  WindowHandle Dragging()
  {
    const WindowHandle editor =
        Windows().CreateEditorWindow(sim.windows.CreateHostWindow(1000, 700), 100, 100, nullptr, {});
    Windows().BeginMouseDrag(editor, [] { Note("drag"); });
    return editor;
  }
  // The clock does not start at a tick the tests assume, so expectations are offsets: At(50) is
  // the start tick plus 50, as text.
  std::string At(std::uint64_t offset) const { return std::to_string(sim::SimClock::kStartTick + offset); }

  sim::Simulation sim;
};

TEST_F(TimersTest, FiftyMillisecondTimersFireTwentyTimesInAVirtualSecond)
{
  const TimerId thread = Timers().SetThreadTimer(50, &ThreadTick);
  ASSERT_NE(thread, 0u);
  sim.Advance(1000);
  // Firings at 50, 100 and so on up to 1000 make 20; the one due exactly at the end of the advance
  // is included.
  EXPECT_EQ(events.size(), 20u);
  EXPECT_EQ(events.front(), "thread" + std::to_string(thread) + "@" + At(50));
  EXPECT_EQ(events.back(), "thread" + std::to_string(thread) + "@" + At(1000));
  EXPECT_EQ(Clock().TickCount(), sim::SimClock::kStartTick + 1000);
}

TEST_F(TimersTest, TimersAndDragsFireInTimeOrderAtTheirDueTicks)
{
  Dragging();
  const TimerId thread = Timers().SetThreadTimer(50, &ThreadTick);
  // The drag steps every 16 ms. The first advance covers 16 and 32, the second 48 and 50; the next
  // step, at 64, lies beyond the total of 60.
  sim.Advance(40); // short steps add up like one long one
  sim.Advance(20);
  const std::vector<std::string> expected = {
      "drag@" + At(16),
      "drag@" + At(32),
      "drag@" + At(48),
      "thread" + std::to_string(thread) + "@" + At(50),
  };
  EXPECT_EQ(events, expected);
}

TEST_F(TimersTest, KillInsideTheCallbackStopsTheTimer)
{
  // The id is stored before the clock moves, so the first firing already finds it.
  killOnFire = Timers().SetThreadTimer(50, &ThreadTick);
  sim.Advance(500);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_FALSE(Timers().KillThreadTimer(killOnFire));
  // A kill from inside the callback must also keep the timer from being scheduled again.
  EXPECT_EQ(sim.clock.ScheduledCount(), 0u);
}

TEST_F(TimersTest, PeriodsBelowTheSystemMinimumRunAtTenMilliseconds)
{
  const TimerId thread = Timers().SetThreadTimer(1, &ThreadTick);
  // The period of 1 is raised to 10, hence 10 firings in 100 ms rather than 100.
  EXPECT_EQ(sim.timers.Period(thread), 10u);
  sim.Advance(100);
  EXPECT_EQ(events.size(), 10u);
}

TEST_F(TimersTest, FailuresAreResults)
{
  sim.timers.SetFailing(true);
  EXPECT_EQ(Timers().SetThreadTimer(50, &ThreadTick), 0u);
  sim.timers.SetFailing(false);
  EXPECT_EQ(Timers().SetThreadTimer(50, nullptr), 0u);
  EXPECT_FALSE(Timers().KillThreadTimer(12345));
}

TEST_F(TimersTest, RunForRunsPostedCallsBeforeEachTimer)
{
  UiThread().PostToUiThread([] { Note("posted"); });
  // The lambda captures nothing, so it converts to the plain function pointer a timer takes.
  const TimerId thread = Timers().SetThreadTimer(50, [](TimerId id) {
    ThreadTick(id);
    UiThread().PostToUiThread([] { Note("posted"); });
  });
  sim.RunFor(100);
  const std::string tick = "thread" + std::to_string(thread);
  // The first call runs before time moves, at offset 0. Those posted by the timer run at the same
  // tick as the firing that posted them, not at the next one.
  const std::vector<std::string> expected = {"posted@" + At(0), tick + "@" + At(50), "posted@" + At(50),
                                             tick + "@" + At(100), "posted@" + At(100)};
  EXPECT_EQ(events, expected);
}

TEST_F(TimersTest, ResetStopsEverythingAndRewindsTheClock)
{
  Timers().SetThreadTimer(50, &ThreadTick);
  Dragging();
  // At 75 both are between firings, the timer due at 100 and the drag at 80, so the reset meets
  // pending work of each kind.
  sim.Advance(75);
  sim.Reset();
  EXPECT_EQ(Clock().TickCount(), sim::SimClock::kStartTick);
  EXPECT_EQ(sim.timers.ActiveCount(), 0u);
  EXPECT_EQ(sim.windows.WindowCount(), 0u);
  // Drops what was noted before the reset, so anything found afterwards would come from a timer or
  // drag that survived it.
  events.clear();
  sim.Advance(1000);
  EXPECT_TRUE(events.empty());
}

} // namespace
