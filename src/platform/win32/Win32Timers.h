#pragma once
// Thread timers: SetTimer/KillTimer without a window; the thread's message
// loop calls back. UI thread.

#include "platform/TimerService.h"

namespace platform::win32
{

class Win32Timers final : public TimerService
{
public:
  TimerId SetThreadTimer(std::uint32_t periodMs, TimerProc proc) override;
  bool KillThreadTimer(TimerId id) override;
};

} // namespace platform::win32
