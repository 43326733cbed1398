#pragma once
// A repeating timer whose callable runs on the thread that created it (the
// UI thread), built on the platform's thread timer. Every live timer of the
// process is listed in one registry; the system callback finds the timer
// there and runs its callable with the registry lock held. The lock is
// re-entrant, so a callable may create or stop timers.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Timer
{
public:
  using Callable = std::function<void(Timer&)>;

  virtual ~Timer() = default;
  virtual void StopTimer() = 0;

  // A timer that never fires when the platform refuses one.
  static std::unique_ptr<Timer> Create(Callable callable, uint32_t intervalMs);
};

class Timer_impl final : public Timer
{
public:
  Timer_impl(Callable callable, uint32_t intervalMs);
  ~Timer_impl() override;
  void StopTimer() override;

  uintptr_t Id() const { return timerId; }
  uint32_t IntervalMs() const { return intervalMs; }

private:
  static void OnSystemTimer(uintptr_t id);

  uintptr_t timerId = 0; // 0 when stopped
  Callable callable;
  uint32_t intervalMs = 0;
};

// The process-wide list of running timers.
struct TimerRegistry
{
  std::recursive_mutex lock;
  std::vector<Timer_impl*> timers;
};

TimerRegistry& timerRegistry();
