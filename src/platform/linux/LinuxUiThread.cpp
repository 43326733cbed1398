#include "platform/linux/LinuxUiThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace platform::linuxos
{

LinuxUiThread::LinuxUiThread() : wakeUp(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LinuxUiThread::~LinuxUiThread()
{
  if (wakeUp >= 0)
    ::close(wakeUp);
}

bool LinuxUiThread::PostToUiThread(std::function<void()> call)
{
  if (wakeUp < 0)
    return false;
  std::lock_guard guard(lock);
  calls.push_back(std::move(call));
  const std::uint64_t one = 1;
  if (::write(wakeUp, &one, sizeof one) != sizeof one)
  {
    calls.pop_back(); // the counter is full: nothing would run it
    return false;
  }
  return true;
}

void LinuxUiThread::RunPosted()
{
  std::uint64_t count = 0;
  while (::read(wakeUp, &count, sizeof count) == sizeof count)
  {
  }
  for (;;)
  {
    std::function<void()> next;
    {
      std::lock_guard guard(lock);
      if (calls.empty())
        return;
      next = std::move(calls.front());
      calls.pop_front();
    }
    if (next)
      next();
  }
}

} // namespace platform::linuxos
