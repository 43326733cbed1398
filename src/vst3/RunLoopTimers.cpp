#include "pluginterfaces/base/fplatform.h"

#if SMTG_OS_LINUX

#include "vst3/RunLoopTimers.h"

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"

#include <algorithm>

using namespace Steinberg;

namespace platform::runloop
{

// The object the host is given for one timer. It is reference counted, so it can outlive its place
// in the timers list.
class RunLoopTimers::Handler : public U::Implements<U::Directly<Linux::ITimerHandler>>
{
public:
  Handler(TimerId timerId, std::uint32_t periodMs, TimerProc procedure) : id(timerId), period(periodMs), proc(procedure)
  {
  }

  void PLUGIN_API onTimer() override
  {
    // The procedure may kill this very timer; stay alive until it returns.
    IPtr<Handler> self(this);
    if (alive)
      proc(id);
  }

  const TimerId id;
  const std::uint32_t period;
  const TimerProc proc;
  // Cleared by KillThreadTimer, so a call from the host that still arrives afterwards does
  // nothing.
  bool alive = true;
  // True while the host's run loop has accepted this handler; it decides whether there is anything
  // to unregister.
  bool registered = false;
};

class RunLoopTimers::Watcher : public U::Implements<U::Directly<Linux::IEventHandler>>
{
public:
  Watcher(int fd, std::function<void()> onReady) : descriptor(fd), proc(std::move(onReady)) {}

  void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override
  {
    // The call may stop this very watch; stay alive until it returns.
    IPtr<Watcher> self(this);
    if (alive)
      proc();
  }

  const int descriptor;
  const std::function<void()> proc;
  bool alive = true;
  bool registered = false;
};

RunLoopTimers& RunLoopTimers::Instance()
{
  // Never destroyed: a host may release an instance, or unload the module,
  // from its own static objects at exit(), after this module's have gone.
  static RunLoopTimers& instance = *new RunLoopTimers;
  return instance;
}

RunLoopTimers::RunLoopTimers() = default;

RunLoopTimers::~RunLoopTimers()
{
  // Static destruction: the host's run loop may already be gone, so it is
  // neither called nor released here.
  runLoop.take();
}

TimerId RunLoopTimers::SetThreadTimer(std::uint32_t periodMs, TimerProc proc)
{
  if (proc == nullptr || periodMs == 0)
    return 0;
  std::lock_guard guard(lock);
  auto handler = owned(new Handler(nextId++, periodMs, proc));
  if (runLoop && holders > 0 && runLoop->registerTimer(handler, periodMs) == kResultTrue)
    handler->registered = true;
  timers.push_back(handler);
  return handler->id;
}

bool RunLoopTimers::KillThreadTimer(TimerId id)
{
  IPtr<Handler> handler;
  IPtr<Linux::IRunLoop> loop;
  {
    std::lock_guard guard(lock);
    auto found = std::find_if(timers.begin(), timers.end(), [id](const auto& h) { return h->id == id; });
    if (found == timers.end())
      return false;
    // These copies keep the handler and the run loop alive after the erase and outside the lock.
    handler = *found;
    timers.erase(found);
    loop = runLoop;
  }
  handler->alive = false;
  if (handler->registered && loop)
    loop->unregisterTimer(handler);
  handler->registered = false;
  return true;
}

void RunLoopTimers::AdoptRunLoop(FUnknown* context)
{
  if (context == nullptr)
    return;
  auto offered = U::cast<Linux::IRunLoop>(context);
  if (!offered)
    return;
  std::lock_guard guard(lock);
  if (runLoop)
    return;
  runLoop = offered;
  if (holders > 0)
    RegisterAll();
}

void RunLoopTimers::AddHolder()
{
  std::lock_guard guard(lock);
  if (++holders == 1 && runLoop)
    RegisterAll();
}

void RunLoopTimers::DropHolder()
{
  std::lock_guard guard(lock);
  if (holders > 0 && --holders == 0)
    UnregisterAll();
}

void RunLoopTimers::RegisterAll()
{
  for (auto& handler : timers)
    if (!handler->registered)
      handler->registered = runLoop->registerTimer(handler, handler->period) == kResultTrue;
  for (auto& watcher : watchers)
    if (!watcher->registered)
      watcher->registered = runLoop->registerEventHandler(watcher, watcher->descriptor) == kResultTrue;
}

void RunLoopTimers::UnregisterAll()
{
  for (auto& handler : timers)
  {
    if (handler->registered && runLoop)
      runLoop->unregisterTimer(handler);
    handler->registered = false;
  }
  for (auto& watcher : watchers)
  {
    if (watcher->registered && runLoop)
      runLoop->unregisterEventHandler(watcher);
    watcher->registered = false;
  }
}

bool RunLoopTimers::WatchDescriptor(int descriptor, std::function<void()> onReady)
{
  if (descriptor < 0 || !onReady)
    return false;
  std::lock_guard guard(lock);
  if (std::any_of(watchers.begin(), watchers.end(),
                  [descriptor](const auto& w) { return w->descriptor == descriptor; }))
    return false;
  auto watcher = owned(new Watcher(descriptor, std::move(onReady)));
  if (runLoop && holders > 0)
    watcher->registered = runLoop->registerEventHandler(watcher, descriptor) == kResultTrue;
  watchers.push_back(watcher);
  return true;
}

bool RunLoopTimers::UnwatchDescriptor(int descriptor)
{
  IPtr<Watcher> watcher;
  IPtr<Linux::IRunLoop> loop;
  {
    std::lock_guard guard(lock);
    auto found = std::find_if(watchers.begin(), watchers.end(),
                              [descriptor](const auto& w) { return w->descriptor == descriptor; });
    if (found == watchers.end())
      return false;
    watcher = *found;
    watchers.erase(found);
    loop = runLoop;
  }
  // Cleared before the host is called, so a readiness call that comes during the unregistering
  // runs nothing.
  watcher->alive = false;
  if (watcher->registered && loop)
    loop->unregisterEventHandler(watcher);
  watcher->registered = false;
  return true;
}

RunLoopTimers::ServedSource RunLoopTimers::Serve(std::function<void()> poll, std::uint32_t turnMs)
{
  servedPoll = std::move(poll);
  return {
      .watch = [this](int descriptor) { WatchDescriptor(descriptor, [this] { servedPoll(); }); },
      .unwatch = [this](int descriptor) { UnwatchDescriptor(descriptor); },
      .wake =
          [this, turnMs](bool timed) {
            // Repeated requests change nothing: wake(true) twice sets one timer, and wake(false)
            // without one is ignored. The timer's lambda captures nothing and goes through
            // Instance(), so Serve belongs on that instance.
            if (timed && servedTurns == 0)
              servedTurns = SetThreadTimer(turnMs, [](TimerId) { Instance().servedPoll(); });
            else if (!timed && servedTurns != 0)
            {
              KillThreadTimer(servedTurns);
              servedTurns = 0;
            }
          },
  };
}

bool RunLoopTimers::HasRunLoop() const
{
  std::lock_guard guard(lock);
  return static_cast<bool>(runLoop);
}

void RunLoopTimers::AbandonRunLoop()
{
  std::lock_guard guard(lock);
  // A host that let go of every instance and view is alive: nothing of ours
  // is registered with its loop any more, and it gets its reference back.
  if (holders == 0)
  {
    runLoop = nullptr;
    return;
  }
  // Otherwise it may be on its exit path, its loop destroyed: it keeps
  // whatever it holds of ours, and nothing of it is called again.
  for (auto& handler : timers)
    handler->registered = false;
  for (auto& watcher : watchers)
    watcher->registered = false;
  runLoop.take();
}

} // namespace platform::runloop

#endif // SMTG_OS_LINUX
