#include "platform/TimerService.h"

namespace platform
{
namespace
{

// No timers: SetThreadTimer fails, so timer owners stay without ticks.
class InertTimerService final : public TimerService
{
public:
  TimerId SetThreadTimer(std::uint32_t, TimerProc) override { return 0; }
  bool KillThreadTimer(TimerId) override { return false; }
};

ServiceSlot<TimerService> slot;

} // namespace

TimerService& Timers()
{
  static InertTimerService inert;
  return slot.Current(inert);
}

TimerService* Install(TimerService* backend)
{
  return slot.Install(backend);
}

} // namespace platform
