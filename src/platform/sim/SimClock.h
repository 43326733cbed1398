#pragma once
// Simulated tick count with the one timer schedule that window timers and
// thread timers share, so that they fire in time order as one message loop
// would fire them. Time moves only when a test advances it.

#include "platform/ClockService.h"

#include <cstdint>
#include <functional>
#include <map>

namespace platform::sim
{

class SimClock final : public ClockService
{
public:
  // The tick count after construction and Reset (not 0, like a machine that has run a while).
  static constexpr std::uint64_t kStartTick = 1'000'000;

  std::uint64_t TickCount() override { return now; }

  // Moves the clock forward by `ms`, firing every timer that falls due on the
  // way, each at its own due time, in order (on the calling thread).
  void Advance(std::uint64_t ms);
  // Fires the earliest timer due at or before `until` (the clock moves to its
  // due time); false when none is due.
  bool FireNext(std::uint64_t until);
  // Moves the clock to `tick` without firing anything (when it lies ahead).
  void SetTo(std::uint64_t tick);

  // Schedule: `fire` runs every `periodMs` from now; returns a key (never 0).
  using Key = std::uint64_t;
  Key Schedule(std::uint32_t periodMs, std::function<void()> fire);
  void Cancel(Key key);
  bool IsScheduled(Key key) const { return entries.count(key) != 0; }
  std::size_t ScheduledCount() const { return entries.size(); }

  // Back to kStartTick with nothing scheduled.
  void Reset();

private:
  struct Entry
  {
    std::uint64_t due = 0;
    std::uint32_t period = 0;
    std::function<void()> fire;
  };
  std::uint64_t now = kStartTick;
  Key nextKey = 1;
  std::map<Key, Entry> entries; // key order breaks ties between equal due times
};

} // namespace platform::sim
