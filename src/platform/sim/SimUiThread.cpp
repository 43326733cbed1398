/*
 * Counts and queues posted calls under one lock, or refuses them while failure is switched on, and
 * runs the queue on whichever thread calls RunPosted.
 */
#include "platform/sim/SimUiThread.h"

#include <utility>

namespace platform::sim
{
namespace
{
constexpr std::size_t kRunLimit = 100000;
}

bool SimUiThread::PostToUiThread(std::function<void()> call)
{
  std::lock_guard guard(lock);
  if (failing)
    return false;
  ++posted;
  return calls.Post(std::move(call), [] { return true; }); // the test's loop runs them: nothing to wake
}

std::size_t SimUiThread::RunPosted()
{
  std::size_t run = 0;
  // A call that always posts itself again runs 100000 times, then the loop stops with one still
  // waiting.
  while (run < kRunLimit && calls.RunNext())
    ++run;
  return run;
}

std::size_t SimUiThread::PostedCount() const
{
  std::lock_guard guard(lock);
  return posted;
}

std::size_t SimUiThread::Waiting() const
{
  return calls.Waiting();
}

void SimUiThread::SetPostsFailing(bool fail)
{
  std::lock_guard guard(lock);
  failing = fail;
}

void SimUiThread::Reset()
{
  calls.Clear();
  std::lock_guard guard(lock);
  posted = 0;
  failing = false;
}

} // namespace platform::sim
