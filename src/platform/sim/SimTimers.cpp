/*
 * Runs thread timers as entries on the shared SimClock and maps each timer id to its clock key,
 * which is what cancelling needs. Reset does not rewind the ids, so an id kept from before it does
 * not match a newer timer.
 */
#include "platform/sim/SimTimers.h"

#include <algorithm>

namespace platform::sim
{

namespace
{
constexpr std::uint32_t kMinimumPeriod = 10; // USER_TIMER_MINIMUM
}

TimerId SimTimers::SetThreadTimer(std::uint32_t periodMs, TimerProc proc)
{
  if (failing || proc == nullptr)
    return 0;
  const TimerId id = nextId++;
  // A period of 1 becomes 10, and Period reports the 10.
  const std::uint32_t period = std::max(periodMs, kMinimumPeriod);
  const SimClock::Key key = clock.Schedule(period, [this, id, proc] {
    // A timer that is no longer registered does not reach its callback.
    if (timers.count(id) != 0)
      proc(id);
  });
  timers[id] = Timer{period, key};
  return id;
}

bool SimTimers::KillThreadTimer(TimerId id)
{
  const auto it = timers.find(id);
  if (it == timers.end())
    return false;
  clock.Cancel(it->second.key);
  timers.erase(it);
  return true;
}

std::optional<std::uint32_t> SimTimers::Period(TimerId id) const
{
  const auto it = timers.find(id);
  if (it == timers.end())
    return std::nullopt;
  return it->second.period;
}

void SimTimers::Reset()
{
  for (const auto& [id, timer] : timers)
    clock.Cancel(timer.key);
  timers.clear();
  failing = false;
}

} // namespace platform::sim
