/*
 * Runs thread timers from the message loop and measures them with the platform's clock. Callbacks
 * receive nothing but the timer's id, so they leave their results in variables outside the tests,
 * which each test clears before it starts its timers. Waiting is done by running the loop, since
 * ticks are delivered from there. The time limits are loose on purpose: they separate right from
 * wrong behaviour without demanding exact periods.
 */
#pragma once
// The thread timers' and the clock's contract: the idle timer and the
// editor's timings rely on it on every backend.

#include "contracts/Backend.h"

#include "platform/ClockService.h"
#include "platform/TimerService.h"

#include <algorithm>

namespace contracts
{

template <class Backend>
class TimerContract : public ContractTest<Backend>
{
};
TYPED_TEST_SUITE_P(TimerContract);

// Shared by RecordTick and the test that reads it; any test using RecordTick must clear this
// first, because the callback stops its timer when the size reaches exactly 4.
inline std::vector<std::uint64_t> tickTimes;
inline platform::TimerId lastTimer = 0;

inline void RecordTick(platform::TimerId id)
{
  lastTimer = id;
  tickTimes.push_back(platform::Clock().TickCount());
  // Stopping from inside the callback is allowed.
  if (tickTimes.size() == 4)
    platform::Timers().KillThreadTimer(id);
}

TYPED_TEST_P(TimerContract, ThreadTimerTicksFromTheMessageLoopUntilKilled)
{
  tickTimes.clear();
  const platform::TimerId id = platform::Timers().SetThreadTimer(50, &RecordTick);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(tickTimes.empty()) << "no tick before the loop runs";

  ASSERT_TRUE(this->RunUntil([] { return tickTimes.size() >= 4; }));
  EXPECT_EQ(lastTimer, id);
  // A gap of 45 ms passes and one of 0 fails: the 20 ms of slack absorbs jitter but not ticks
  // fired on every turn of the loop.
  for (std::size_t i = 1; i < tickTimes.size(); ++i)
    EXPECT_GE(tickTimes[i] - tickTimes[i - 1], 30u) << "ticks follow the 50 ms period, not the loop";

  // Killed inside its fourth tick: no more ticks, and a second kill fails.
  this->RunFor(200);
  // The 200 ms just waited would have held about four more ticks of a live 50 ms timer.
  EXPECT_EQ(tickTimes.size(), 4u);
  EXPECT_FALSE(platform::Timers().KillThreadTimer(id));
  EXPECT_EQ(platform::Timers().SetThreadTimer(50, nullptr), 0u);
}

TYPED_TEST_P(TimerContract, TwoTimersRunSideBySideAndStopApart)
{
  tickTimes.clear();
  // Static, so that the lambdas can use it without a capture; one without captures converts to a
  // plain function pointer.
  static std::vector<platform::TimerId> fired;
  fired.clear();
  const auto record = [](platform::TimerId id) { fired.push_back(id); };
  const platform::TimerId fast = platform::Timers().SetThreadTimer(20, record);
  const platform::TimerId slow = platform::Timers().SetThreadTimer(60, record);
  ASSERT_NE(fast, 0u);
  ASSERT_NE(slow, 0u);
  EXPECT_NE(fast, slow);
  const auto count = [](platform::TimerId id) { return std::count(fired.begin(), fired.end(), id); };
  ASSERT_TRUE(this->RunUntil([&] { return count(slow) >= 2; }));
  // Two slow ticks take about 120 ms, time for about six fast ones, so the comparison has room for
  // delays.
  EXPECT_GT(count(fast), count(slow));
  EXPECT_TRUE(platform::Timers().KillThreadTimer(slow));
  // Cleared after the kill, so a slow tick counted below could only be a late one. Four fast ticks
  // take about 80 ms, longer than the slow period of 60.
  fired.clear();
  ASSERT_TRUE(this->RunUntil([&] { return count(fast) >= 4; }));
  EXPECT_EQ(count(slow), 0);
  EXPECT_TRUE(platform::Timers().KillThreadTimer(fast));
}

TYPED_TEST_P(TimerContract, ClockNeverGoesBackAndFollowsTheLoopsTime)
{
  const std::uint64_t before = platform::Clock().TickCount();
  EXPECT_GT(before, 0u);
  this->RunFor(60);
  const std::uint64_t after = platform::Clock().TickCount();
  EXPECT_GE(after - before, 50u);
  // The difference is unsigned: a clock that went back would wrap to a huge number and fail here.
  EXPECT_LT(after - before, 5000u);
}

REGISTER_TYPED_TEST_SUITE_P(TimerContract, ThreadTimerTicksFromTheMessageLoopUntilKilled,
                            TwoTimersRunSideBySideAndStopApart, ClockNeverGoesBackAndFollowsTheLoopsTime);

} // namespace contracts
