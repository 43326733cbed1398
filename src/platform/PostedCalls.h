#pragma once
// The queue behind each UI-thread backend: calls posted from any thread wait
// here in order, and the UI thread takes them one at a time. How the UI
// thread is woken stays with the backend, which hands its wake-up to Post.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace platform
{

class PostedCalls
{
public:
  // Queues `call`, then wakes the UI thread with `wake` (returns false when it
  // could not). The wake-up runs under the lock, so that a failed one takes
  // back this very call: then nothing will run it. Any thread.
  template <typename Wake>
  bool Post(std::function<void()> call, Wake&& wake)
  {
    std::lock_guard guard(lock);
    calls.push_back(std::move(call));
    if (std::forward<Wake>(wake)())
      return true;
    calls.pop_back();
    return false;
  }

  // Runs the first waiting call, outside the lock, so that it may post again.
  // False when none waited. UI thread.
  bool RunNext();
  std::size_t Waiting() const;
  // Drops the waiting calls unrun (they are destroyed outside the lock).
  void Clear();

private:
  mutable std::mutex lock; // never held while a call runs
  std::deque<std::function<void()>> calls;
};

} // namespace platform
