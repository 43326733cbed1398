#pragma once
// The simulated UI thread's queue: posted calls wait until the test's loop
// (the simulation's Pump) runs them, in order.

#include "platform/PostedCalls.h"
#include "platform/UiThread.h"

#include <cstddef>
#include <functional>
#include <mutex>

namespace platform::sim
{

class SimUiThread final : public UiThreadService
{
public:
  bool PostToUiThread(std::function<void()> call) override;

  // Runs the waiting calls in order, those posted meanwhile included (up to a
  // bound, so a call that posts itself cannot hang a test). The number run.
  std::size_t RunPosted();
  // Calls posted since the last Reset, and calls waiting now.
  std::size_t PostedCount() const;
  std::size_t Waiting() const;
  // Makes every post fail (nothing queued) until switched back.
  void SetPostsFailing(bool failing);

  void Reset();

private:
  mutable std::mutex lock; // guards the count and the switch
  PostedCalls calls;
  std::size_t posted = 0;
  bool failing = false;
};

} // namespace platform::sim
