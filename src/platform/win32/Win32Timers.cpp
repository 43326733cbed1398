#include "platform/win32/Win32Timers.h"

#include <windows.h>

#include <map>
#include <mutex>

namespace platform::win32
{
namespace
{

// Windows calls one timer procedure for every thread timer; it passes the
// tick on to the procedure registered under the timer's id.
struct TimerRegistry
{
  std::mutex lock;
  std::map<UINT_PTR, TimerProc> procedures;
};

// Never destroyed: a tick may still arrive while the process shuts down.
TimerRegistry& Registry()
{
  static TimerRegistry* registry = new TimerRegistry;
  return *registry;
}

void CALLBACK TimerTrampoline(HWND, UINT, UINT_PTR id, DWORD)
{
  TimerProc proc = nullptr;
  {
    TimerRegistry& timers = Registry();
    const std::lock_guard<std::mutex> lock(timers.lock);
    const auto found = timers.procedures.find(id);
    if (found != timers.procedures.end())
      proc = found->second;
  }
  // Called outside the lock: the procedure may kill or set timers.
  if (proc != nullptr)
    proc(id);
}

} // namespace

TimerId Win32Timers::SetThreadTimer(std::uint32_t periodMs, TimerProc proc)
{
  if (proc == nullptr)
    return 0;
  // The lock covers the gap between SetTimer and the registration; the
  // first tick cannot come before this thread's message loop runs anyway.
  TimerRegistry& timers = Registry();
  const std::lock_guard<std::mutex> lock(timers.lock);
  const UINT_PTR id = SetTimer(nullptr, 0, periodMs, &TimerTrampoline);
  if (id != 0)
    timers.procedures[id] = proc;
  return id;
}

bool Win32Timers::KillThreadTimer(TimerId id)
{
  if (id == 0)
    return false;
  TimerRegistry& timers = Registry();
  const std::lock_guard<std::mutex> lock(timers.lock);
  timers.procedures.erase(id);
  return KillTimer(nullptr, id) != FALSE;
}

} // namespace platform::win32
