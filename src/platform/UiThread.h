#pragma once
// Work handed to the UI thread: a call queued from any thread runs later on
// the UI thread's loop, after every call queued before it, and never inside
// the caller.

#include "platform/Platform.h"

#include <functional>

namespace platform
{

class UiThreadService
{
public:
  virtual ~UiThreadService() = default;

  // Queues `call` for the UI thread's loop; any thread. False when it cannot
  // be queued: then nothing will run it.
  virtual bool PostToUiThread(std::function<void()> call) = 0;
};

// The UI-thread service installed for the process.
UiThreadService& UiThread();
UiThreadService* Install(UiThreadService* backend);

} // namespace platform
