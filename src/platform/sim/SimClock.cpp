/*
 * Runs periodic timers on a hand-driven clock by repeatedly firing the earliest entry due, then
 * moving to the target time.
 */
#include "platform/sim/SimClock.h"

#include <algorithm>

namespace platform::sim
{

void SimClock::Advance(std::uint64_t ms)
{
  // From 1000000 with a 400 ms timer, Advance(1000) fires at 1000400 and 1000800 and stops at
  // 1001000.
  const std::uint64_t target = now + ms;
  while (FireNext(target))
  {
  }
  SetTo(target);
}

bool SimClock::FireNext(std::uint64_t until)
{
  auto next = entries.end();
  for (auto it = entries.begin(); it != entries.end(); ++it)
  {
    if (next == entries.end() || it->second.due < next->second.due)
      next = it;
  }
  if (next == entries.end() || next->second.due > until)
    return false;
  now = std::max(now, next->second.due);
  // Moved on before the call, since the callback may erase this entry.
  next->second.due += next->second.period;
  // A copy: the callback may cancel or replace its own entry.
  const std::function<void()> fire = next->second.fire;
  fire();
  return true;
}

void SimClock::SetTo(std::uint64_t tick)
{
  now = std::max(now, tick);
}

SimClock::Key SimClock::Schedule(std::uint32_t periodMs, std::function<void()> fire)
{
  // A period of 0 would stay due forever and keep Advance looping.
  const std::uint32_t period = std::max<std::uint32_t>(periodMs, 1);
  const Key key = nextKey++;
  entries[key] = Entry{now + period, period, std::move(fire)};
  return key;
}

void SimClock::Cancel(Key key)
{
  entries.erase(key);
}

void SimClock::Reset()
{
  // nextKey is kept, so a key from before cannot cancel a newer timer.
  now = kStartTick;
  entries.clear();
}

} // namespace platform::sim
