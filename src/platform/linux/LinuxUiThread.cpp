/*
 * Turns posts from other threads into a readable eventfd, so that the loop watching it can run the
 * queued calls on its own thread.
 */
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
  return calls.Post(std::move(call), [this] {
    const std::uint64_t one = 1;
    return ::write(wakeUp, &one, sizeof one) == sizeof one; // fails when the counter is full
  });
}

void LinuxUiThread::RunPosted()
{
  std::uint64_t count = 0;
  // Emptied before the calls run, so a post arriving meanwhile makes the descriptor readable
  // again.
  while (::read(wakeUp, &count, sizeof count) == sizeof count)
  {
  }
  while (calls.RunNext())
  {
  }
}

} // namespace platform::linuxos
