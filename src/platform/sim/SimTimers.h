#pragma once
// Simulated thread timers on the shared virtual clock.

#include "platform/TimerService.h"
#include "platform/sim/SimClock.h"

#include <map>
#include <optional>

namespace platform::sim
{

class SimTimers final : public TimerService
{
public:
  explicit SimTimers(SimClock& schedule) : clock(schedule) {}

  TimerId SetThreadTimer(std::uint32_t periodMs, TimerProc proc) override;
  bool KillThreadTimer(TimerId id) override;

  // Makes SetThreadTimer fail until switched back.
  void SetFailing(bool refuse) { failing = refuse; }
  std::size_t ActiveCount() const { return timers.size(); }
  std::optional<std::uint32_t> Period(TimerId id) const;
  void Reset();

private:
  struct Timer
  {
    std::uint32_t period = 0;
    SimClock::Key key = 0;
  };
  SimClock& clock;
  std::map<TimerId, Timer> timers;
  TimerId nextId = 1;
  bool failing = false;
};

} // namespace platform::sim
