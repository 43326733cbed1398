#pragma once
// Thread timers for the Linux bundle, run by the host's run loop: Linux
// hosts have no system-wide UI timer, but offer Steinberg::Linux::IRunLoop
// through the host context (and the editor's frame). Timers set before the
// host has offered a run loop wait and start when it arrives; without a run
// loop they never fire. The plug-in starts no thread of its own. UI thread.
// The window system's message queue is served by the same run loop.
// Timers and watches are registered with the host only while an instance or
// a view holds the run loop: when the last one goes they go back to the host,
// so that nothing of the module's is left in the host's loop.

#include "platform/TimerService.h"

#include "pluginterfaces/base/funknown.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Steinberg::Linux
{
class IRunLoop;
}

namespace platform::runloop
{

class RunLoopTimers final : public TimerService
{
public:
  // The process's one instance (the module installs it).
  static RunLoopTimers& Instance();

  RunLoopTimers();
  ~RunLoopTimers() override;

  TimerId SetThreadTimer(std::uint32_t periodMs, TimerProc proc) override;
  bool KillThreadTimer(TimerId id) override;

  // Takes the run loop that `context` offers, if any and if none is held
  // yet, and starts the waiting timers on it.
  void AdoptRunLoop(Steinberg::FUnknown* context);
  bool HasRunLoop() const;
  // An instance or a view of the plug-in begins or ends its use of the run
  // loop: the first holder registers the timers and watches, the last one's
  // going unregisters them (the run loop itself is kept for the next holder).
  void AddHolder();
  void DropHolder();
  // Module unload: with no holder left the run loop's reference goes back
  // to the host; with an instance or a view still alive the host may be
  // unloading from its exit path, its run loop already destroyed, and the
  // run loop is let go without a call to it.
  void AbandonRunLoop();

  // Calls `onReady` on the run loop whenever `descriptor` is readable (the
  // window system's posted messages, the browser's pipe); waits for the run
  // loop like a timer. One watch per descriptor; false when it is watched.
  bool WatchDescriptor(int descriptor, std::function<void()> onReady);
  // Stops watching it; false when it was not watched. Safe inside its own call.
  bool UnwatchDescriptor(int descriptor);

  // Serves a source of events with descriptors of its own (the editor's
  // browser, over its pipes) on the run loop: `poll` runs when one of the
  // descriptors it has the link watch is readable, and every `turnMs` while
  // it has asked for timed turns (something is due that no descriptor
  // announces). An idle source costs the host no wake-up. One source, served
  // by the process's instance.
  struct ServedSource
  {
    std::function<void(int descriptor)> watch;
    std::function<void(int descriptor)> unwatch;
    std::function<void(bool timed)> wake;
  };
  ServedSource Serve(std::function<void()> poll, std::uint32_t turnMs);

private:
  class Handler;
  class Watcher;

  void RegisterAll();   // with `lock` held, a run loop and a holder present
  void UnregisterAll(); // with `lock` held

  mutable std::recursive_mutex lock; // never held while a timer's procedure runs
  Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;
  std::vector<Steinberg::IPtr<Handler>> timers;
  std::vector<Steinberg::IPtr<Watcher>> watchers;
  int holders = 0;
  TimerId nextId = 1;
  std::function<void()> servedPoll;
  TimerId servedTurns = 0;
};

} // namespace platform::runloop
