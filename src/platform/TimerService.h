#pragma once
// Thread timers (SetTimer/KillTimer without a window): the callback runs on
// the thread that set the timer, from its message loop. UI thread only.

#include "platform/Platform.h"

#include <cstdint>

namespace platform
{

// Timer identifier; 0 means "no timer".
using TimerId = std::uintptr_t;

// Called with the identifier of the timer that fired.
using TimerProc = void (*)(TimerId id);

class TimerService
{
public:
  virtual ~TimerService() = default;
  // A new timer that calls `proc` every `periodMs`; 0 on failure.
  virtual TimerId SetThreadTimer(std::uint32_t periodMs, TimerProc proc) = 0;
  // Stops it; false when there is no such timer. Safe inside its own callback.
  virtual bool KillThreadTimer(TimerId id) = 0;
};

TimerService& Timers();
TimerService* Install(TimerService* backend);

} // namespace platform
