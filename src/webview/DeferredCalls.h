#pragma once
// Calls run later on the UI thread, outside whatever event queued them: work
// that would show a dialog, launch a program or call back into the plug-in
// never runs inside a browser engine's event. One call handed to the UI
// thread at a time wakes the queue, which then runs in order.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class DeferredCalls
{
public:
  DeferredCalls() = default;
  // Queued calls are dropped; a drain under way stops, and a wake-up still on
  // its way finds nothing.
  ~DeferredCalls();
  DeferredCalls(const DeferredCalls&) = delete;
  DeferredCalls& operator=(const DeferredCalls&) = delete;

  // Calls that carry outside data (the page's messages) may wait only up to
  // these bounds together: a page that floods the queue while the UI thread
  // is busy cannot exhaust the host's memory.
  static constexpr size_t kMaxBoundedCalls = 4096;
  static constexpr size_t kMaxBoundedBytes = size_t(192) << 20; // two of the largest page messages

  // Queues a call for the next drain; when the wake-up cannot be handed to
  // the UI thread the queue runs at once.
  void Defer(std::function<void()> call);
  // The same for a call holding `bytes` of outside data; refused (false,
  // nothing queued) when it would pass the bounds above.
  bool DeferBounded(std::function<void()> call, size_t bytes);
  // Runs the queued calls in order, including those queued meanwhile. A call
  // may destroy the owner of this queue, and with it the queue.
  void RunDeferred();
  // Drops the queued calls.
  void Clear();

private:
  struct Queued
  {
    std::function<void()> call;
    size_t bytes = 0;
    bool bounded = false;
  };
  void Enqueue(Queued entry);

  std::deque<Queued> queue;
  size_t boundedCalls = 0; // bounded calls waiting, and the bytes they hold
  size_t boundedBytes = 0;
  bool posted = false;   // a wake-up is on its way
  bool draining = false; // RunDeferred is running the queue
  // False once this object is gone: a drain that outlives it stops.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
