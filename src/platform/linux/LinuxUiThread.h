#pragma once
// Calls handed to the UI thread: queued here from any thread, each post
// makes Descriptor (an eventfd) readable, and the host's run loop, which
// watches it, calls RunPosted on the UI thread.

#include "platform/PostedCalls.h"
#include "platform/UiThread.h"

#include <functional>

namespace platform::linuxos
{

class LinuxUiThread final : public UiThreadService
{
public:
  LinuxUiThread();
  ~LinuxUiThread() override;
  LinuxUiThread(const LinuxUiThread&) = delete;
  LinuxUiThread& operator=(const LinuxUiThread&) = delete;

  bool PostToUiThread(std::function<void()> call) override;

  // Readable while calls wait; -1 when it could not be made (then every post fails).
  int Descriptor() const { return wakeUp; }
  // Runs the waiting calls in order, those posted meanwhile included. UI thread.
  void RunPosted();

private:
  PostedCalls calls;
  int wakeUp = -1;
};

} // namespace platform::linuxos
