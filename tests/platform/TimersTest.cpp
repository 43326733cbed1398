#include "platform/ClockService.h"
#include "platform/TimerService.h"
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
TimerId killOnFire = 0;

void Note(const std::string& what)
{
  events.push_back(what + "@" + std::to_string(Clock().TickCount()));
}

void ThreadTick(TimerId id)
{
  Note("thread" + std::to_string(id));
  if (id == killOnFire)
    Timers().KillThreadTimer(id);
}

LResult TimerWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam)
{
  if (message != kWmTimer)
    return Windows().DefaultProc(window, message, wParam, 0);
  Note("window" + std::to_string(wParam));
  if (wParam == 99)
    Windows().KillWindowTimer(window, wParam); // a one-shot, killed inside its own tick
  return 0;
}

LResult PostingProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam)
{
  if (message == kWmApp)
    Note("posted");
  else if (message == kWmTimer)
    Note("window" + std::to_string(wParam));
  return 0;
}

class TimersTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    events.clear();
    killOnFire = 0;
    Windows().RegisterWindowClass(WindowClass("TimerClass", &TimerWindowProc));
    Windows().RegisterWindowClass(WindowClass("PostingClass", &PostingProc));
  }
  WindowHandle MakeWindow(const char* className = "TimerClass")
  {
    WindowSpec spec;
    spec.className = className;
    spec.style = kWsPopup; // never shown
    return Windows().Create(spec);
  }
  std::string At(std::uint64_t offset) const { return std::to_string(sim::SimClock::kStartTick + offset); }

  sim::Simulation sim;
};

TEST_F(TimersTest, FiftyMillisecondTimersFireTwentyTimesInAVirtualSecond)
{
  const TimerId thread = Timers().SetThreadTimer(50, &ThreadTick);
  ASSERT_NE(thread, 0u);
  const WindowHandle window = MakeWindow();
  ASSERT_TRUE(Windows().SetWindowTimer(window, 7, 50));

  sim.Advance(1000);
  std::size_t threadTicks = 0, windowTicks = 0;
  for (const auto& e : events)
  {
    threadTicks += e.rfind("thread", 0) == 0 ? 1 : 0;
    windowTicks += e.rfind("window7", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(threadTicks, 20u);
  EXPECT_EQ(windowTicks, 20u);
  EXPECT_EQ(events.front(), "thread" + std::to_string(thread) + "@" + At(50));
  EXPECT_EQ(events.back(), "window7@" + At(1000));
  EXPECT_EQ(Clock().TickCount(), sim::SimClock::kStartTick + 1000);
}

TEST_F(TimersTest, TimersFireInTimeOrderAtTheirDueTicks)
{
  const WindowHandle window = MakeWindow();
  Windows().SetWindowTimer(window, 16, 16);
  const TimerId thread = Timers().SetThreadTimer(50, &ThreadTick);
  sim.Advance(40); // short steps add up like one long one
  sim.Advance(20);
  const std::vector<std::string> expected = {
      "window16@" + At(16),
      "window16@" + At(32),
      "window16@" + At(48),
      "thread" + std::to_string(thread) + "@" + At(50),
  };
  EXPECT_EQ(events, expected);
}

TEST_F(TimersTest, KillInsideTheCallbackStopsTheTimer)
{
  killOnFire = Timers().SetThreadTimer(50, &ThreadTick);
  const WindowHandle window = MakeWindow();
  Windows().SetWindowTimer(window, 99, 30);
  sim.Advance(500);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_FALSE(Timers().KillThreadTimer(killOnFire));
  EXPECT_FALSE(sim.windows.TimerPeriod(window, 99).has_value());
  EXPECT_EQ(sim.clock.ScheduledCount(), 0u);
}

TEST_F(TimersTest, SettingAWindowTimerAgainRestartsItWithTheNewPeriod)
{
  const WindowHandle window = MakeWindow();
  Windows().SetWindowTimer(window, 1, 100);
  sim.Advance(60);
  Windows().SetWindowTimer(window, 1, 200);
  EXPECT_EQ(sim.windows.TimerPeriod(window, 1), 200u);
  sim.Advance(199);
  EXPECT_TRUE(events.empty());
  sim.Advance(1);
  EXPECT_EQ(events, std::vector<std::string>{"window1@" + At(260)});
}

TEST_F(TimersTest, PeriodsBelowTheSystemMinimumRunAtTenMilliseconds)
{
  const WindowHandle window = MakeWindow();
  Windows().SetWindowTimer(window, 1, 0);
  const TimerId thread = Timers().SetThreadTimer(1, &ThreadTick);
  EXPECT_EQ(sim.windows.TimerPeriod(window, 1), 10u);
  EXPECT_EQ(sim.timers.Period(thread), 10u);
  sim.Advance(100);
  EXPECT_EQ(events.size(), 20u);
}

TEST_F(TimersTest, FailuresAreResults)
{
  sim.timers.SetFailing(true);
  EXPECT_EQ(Timers().SetThreadTimer(50, &ThreadTick), 0u);
  sim.timers.SetFailing(false);
  EXPECT_EQ(Timers().SetThreadTimer(50, nullptr), 0u);
  EXPECT_FALSE(Timers().KillThreadTimer(12345));
  EXPECT_FALSE(Windows().SetWindowTimer(nullptr, 1, 50));
  const WindowHandle window = MakeWindow();
  EXPECT_FALSE(Windows().KillWindowTimer(window, 1));
}

TEST_F(TimersTest, RunForPumpsPostedMessagesBeforeEachTimer)
{
  const WindowHandle window = MakeWindow("PostingClass");
  Windows().Post(window, kWmApp, 0, 0);
  Windows().SetWindowTimer(window, 3, 50);
  sim.RunFor(100);
  const std::vector<std::string> expected = {"posted@" + At(0), "window3@" + At(50), "window3@" + At(100)};
  EXPECT_EQ(events, expected);
}

TEST_F(TimersTest, ResetStopsEverythingAndRewindsTheClock)
{
  Timers().SetThreadTimer(50, &ThreadTick);
  Windows().SetWindowTimer(MakeWindow(), 1, 50);
  sim.Advance(75);
  sim.Reset();
  EXPECT_EQ(Clock().TickCount(), sim::SimClock::kStartTick);
  EXPECT_EQ(sim.timers.ActiveCount(), 0u);
  EXPECT_EQ(sim.windows.WindowCount(), 0u);
  events.clear();
  sim.Advance(1000);
  EXPECT_TRUE(events.empty());
}

} // namespace
