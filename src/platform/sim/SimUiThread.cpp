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
  calls.push_back(std::move(call));
  ++posted;
  return true;
}

std::size_t SimUiThread::RunPosted()
{
  std::size_t run = 0;
  for (; run < kRunLimit; ++run)
  {
    std::function<void()> next;
    {
      std::lock_guard guard(lock);
      if (calls.empty())
        break;
      next = std::move(calls.front());
      calls.pop_front();
    }
    if (next)
      next();
  }
  return run;
}

std::size_t SimUiThread::PostedCount() const
{
  std::lock_guard guard(lock);
  return posted;
}

std::size_t SimUiThread::Waiting() const
{
  std::lock_guard guard(lock);
  return calls.size();
}

void SimUiThread::SetPostsFailing(bool fail)
{
  std::lock_guard guard(lock);
  failing = fail;
}

void SimUiThread::Reset()
{
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard guard(lock);
    dropped.swap(calls);
    posted = 0;
    failing = false;
  }
}

} // namespace platform::sim
