#include "webview/DeferredCalls.h"

#include "platform/UiThread.h"

#include <utility>

DeferredCalls::~DeferredCalls()
{
  *alive = false;
  Clear();
}

void DeferredCalls::Clear()
{
  queue.clear();
  boundedCalls = 0;
  boundedBytes = 0;
}

void DeferredCalls::Defer(std::function<void()> call)
{
  Enqueue({std::move(call), 0, false});
}

bool DeferredCalls::DeferBounded(std::function<void()> call, size_t bytes)
{
  if (boundedCalls >= kMaxBoundedCalls || bytes > kMaxBoundedBytes - boundedBytes)
    return false;
  Enqueue({std::move(call), bytes, true});
  return true;
}

void DeferredCalls::Enqueue(Queued entry)
{
  if (entry.bounded)
  {
    ++boundedCalls;
    boundedBytes += entry.bytes;
  }
  queue.push_back(std::move(entry));

  if (!posted && !draining)
  {
    posted = true;
    // A wake-up that cannot be handed over would leave the queue stuck: run it now.
    const auto wakeUp = [this, share = alive] {
      if (*share)
        RunDeferred();
    };
    if (!platform::UiThread().PostToUiThread(wakeUp))
      RunDeferred();
  }
}

void DeferredCalls::RunDeferred()
{
  posted = false;
  if (draining)
    return;
  draining = true;
  // A call may destroy this object: the share tells the loop to stop
  // touching it.
  const std::shared_ptr<bool> share = alive;
  while (*share)
  {
    if (queue.empty())
    {
      draining = false;
      break;
    }
    Queued entry = std::move(queue.front());
    queue.pop_front();
    if (entry.bounded)
    {
      --boundedCalls;
      boundedBytes -= entry.bytes;
    }
    if (entry.call)
      entry.call();
  }
}
