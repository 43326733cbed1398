#include "platform/ClockService.h"

#include <chrono>

namespace platform
{
namespace
{

// The process's monotonic clock serves wherever no other clock is installed.
class SteadyClock final : public ClockService
{
public:
  std::uint64_t TickCount() override
  {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
  }
};

ServiceSlot<ClockService> slot;

} // namespace

ClockService& Clock()
{
  static SteadyClock steady;
  return slot.Current(steady);
}

ClockService* Install(ClockService* backend)
{
  return slot.Install(backend);
}

} // namespace platform
