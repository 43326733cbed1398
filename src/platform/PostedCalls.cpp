/*
 * Takes queued calls out under the lock, then runs or destroys them after releasing it.
 */
#include "platform/PostedCalls.h"

namespace platform
{

bool PostedCalls::RunNext()
{
  std::function<void()> next;
  {
    std::lock_guard guard(lock);
    if (calls.empty())
      return false;
    next = std::move(calls.front());
    calls.pop_front();
  }
  // Calling an empty function would throw; it is skipped yet counts as taken.
  if (next)
    next();
  return true;
}

std::size_t PostedCalls::Waiting() const
{
  std::lock_guard guard(lock);
  return calls.size();
}

void PostedCalls::Clear()
{
  std::deque<std::function<void()>> dropped; // outlives the guard
  std::lock_guard guard(lock);
  dropped.swap(calls);
}

} // namespace platform
