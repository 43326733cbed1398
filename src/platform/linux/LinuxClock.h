#pragma once
// The monotonic clock (CLOCK_MONOTONIC) as the millisecond tick count.

#include "platform/ClockService.h"

namespace platform::linuxos
{

class LinuxClock final : public ClockService
{
public:
  std::uint64_t TickCount() override;
};

} // namespace platform::linuxos
