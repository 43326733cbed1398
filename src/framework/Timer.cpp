#include "framework/Timer.h"

#include "platform/TimerService.h"

#include <algorithm>

TimerRegistry& timerRegistry()
{
  // Never destroyed: a host may release the last instance from its own
  // static objects at exit(), after this module's have gone.
  static TimerRegistry& registry = *new TimerRegistry;
  return registry;
}

std::unique_ptr<Timer> Timer::Create(Callable callable, uint32_t intervalMs)
{
  return std::make_unique<Timer_impl>(std::move(callable), intervalMs);
}

Timer_impl::Timer_impl(Callable timerCallable, uint32_t interval)
    : callable(std::move(timerCallable)), intervalMs(interval)
{
  const platform::TimerId id = platform::Timers().SetThreadTimer(intervalMs, &Timer_impl::OnSystemTimer);
  if (id == 0)
    return; // no timer: this object never fires
  TimerRegistry& registry = timerRegistry();
  std::lock_guard<std::recursive_mutex> hold(registry.lock);
  timerId = id;
  registry.timers.push_back(this);
}

Timer_impl::~Timer_impl()
{
  StopTimer();
}

void Timer_impl::StopTimer()
{
  if (timerId == 0)
    return;
  platform::Timers().KillThreadTimer(timerId);
  TimerRegistry& registry = timerRegistry();
  std::lock_guard<std::recursive_mutex> hold(registry.lock);
  registry.timers.erase(std::remove(registry.timers.begin(), registry.timers.end(), this), registry.timers.end());
  timerId = 0;
}

// UI thread, from its message loop. The callable runs with the registry lock
// held, so no other thread can destroy the timer while it runs.
void Timer_impl::OnSystemTimer(uintptr_t id)
{
  TimerRegistry& registry = timerRegistry();
  std::lock_guard<std::recursive_mutex> hold(registry.lock);
  for (Timer_impl* timer : registry.timers)
  {
    if (timer->timerId == id)
    {
      if (timer->callable)
        timer->callable(*timer);
      return; // the list may have changed inside the callable
    }
  }
}
