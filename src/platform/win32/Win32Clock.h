#pragma once
// The system's millisecond tick count. Any thread.

#include "platform/ClockService.h"

namespace platform::win32
{

class Win32Clock final : public ClockService
{
public:
  std::uint64_t TickCount() override;
};

} // namespace platform::win32
