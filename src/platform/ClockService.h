#pragma once
// The millisecond tick count (GetTickCount64). Any thread.

#include "platform/Platform.h"

#include <cstdint>

namespace platform
{

class ClockService
{
public:
  virtual ~ClockService() = default;
  // Milliseconds since an arbitrary start; never goes back.
  virtual std::uint64_t TickCount() = 0;
};

// The default backend (nothing installed) is the process's monotonic clock.
ClockService& Clock();
ClockService* Install(ClockService* backend);

} // namespace platform
