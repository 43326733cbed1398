/*
 * Checks how platform services are installed and replaced. Without a backend the accessors still
 * return an object whose calls report failure. Simulations nest: the inner one takes over while it
 * lives, and the outer one is back once it is destroyed.
 */
#include "platform/ClockService.h"
#include "platform/FolderService.h"
#include "platform/InputService.h"
#include "platform/ShellService.h"
#include "platform/TimerService.h"
#include "platform/WindowSystem.h"
#include "platform/sim/Simulation.h"

#include <gtest/gtest.h>

namespace
{

using namespace platform;

// A real callback, so the refused timer cannot be put down to a null one.
void NoTick(TimerId) {}

TEST(InstallTest, WithoutBackendsEveryCallFailsSafely)
{
  EXPECT_EQ(Windows().CreateParkingWindow(nullptr), nullptr);
  EXPECT_EQ(Windows().DpiForWindow(nullptr), 0u);
  EXPECT_EQ(Timers().SetThreadTimer(50, &NoTick), 0u);
  EXPECT_FALSE(Input().PrimaryButtonDown());
  EXPECT_EQ(Input().KeyForCharacter('a'), -1);
  EXPECT_EQ(Folders().AppDataFolder(), "");
  EXPECT_EQ(Folders().TempFolder(), "");
  EXPECT_FALSE(Shell().OpenUrl("https://example.org"));

  // The default clock is the process's monotonic clock.
  const std::uint64_t first = Clock().TickCount();
  // Both reads may fall in the same tick, so equal values pass.
  EXPECT_GE(Clock().TickCount(), first);
}

TEST(InstallTest, EachServiceIsReplacedOnItsOwnAndRestored)
{
  sim::Simulation outer;
  {
    sim::Simulation inner;
    EXPECT_EQ(&Windows(), &inner.windows);
    EXPECT_EQ(&Clock(), &inner.clock);

    // A different timer service alone, as a host run loop would provide.
    sim::SimClock otherClock;
    sim::SimTimers hostTimers(otherClock);
    TimerService* previous = Install(static_cast<TimerService*>(&hostTimers));
    EXPECT_EQ(previous, &inner.timers);
    EXPECT_EQ(&Timers(), &hostTimers);
    EXPECT_EQ(&Windows(), &inner.windows);
    // The inner timers must be back before the scope ends, because hostTimers is destroyed there.
    Install(previous);
  }
  EXPECT_EQ(&Windows(), &outer.windows);
  EXPECT_EQ(&Timers(), &outer.timers);
  EXPECT_EQ(&Shell(), &outer.shell);
}

} // namespace
