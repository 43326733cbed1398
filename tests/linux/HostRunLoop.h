#pragma once
// A host's run loop, as Linux hosts offer it to the plug-in (IRunLoop): it
// waits on the descriptors registered with it and fires its timers. The
// host's own descriptors (its toolkit's X connection) are watched beside
// the plug-in's, on the same thread.

#include "pluginterfaces/gui/iplugview.h"

#include <chrono>
#include <functional>
#include <map>
#include <poll.h>
#include <utility>
#include <vector>

namespace linuxtest
{

using namespace Steinberg;

// The SDK's interfaces have no virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class HostRunLoop : public Linux::IRunLoop
{
public:
  virtual ~HostRunLoop() = default;
  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
  {
    handlers.emplace_back(handler, fd);
    return kResultTrue;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
  {
    return std::erase_if(handlers, [&](const auto& entry) { return entry.first == handler; }) != 0 ? kResultTrue
                                                                                                   : kResultFalse;
  }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
  {
    timers[handler] = {ms, Clock::now() + std::chrono::milliseconds(ms)};
    return kResultTrue;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
  {
    return timers.erase(handler) != 0 ? kResultTrue : kResultFalse;
  }
  tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override
  {
    QUERY_INTERFACE(queried, obj, Linux::IRunLoop::iid, Linux::IRunLoop)
    QUERY_INTERFACE(queried, obj, FUnknown::iid, Linux::IRunLoop)
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

  // A descriptor of the host's own, served by `serve` when readable.
  void WatchHost(int fd, std::function<void()> serve) { own.emplace_back(fd, std::move(serve)); }

  // One pass: waits up to `ms` for a descriptor, serves the ready ones, then
  // fires the timers that are due.
  void Turn(int ms)
  {
    std::vector<pollfd> waits;
    for (const auto& entry : handlers)
      waits.push_back({entry.second, POLLIN, 0});
    for (const auto& entry : own)
      waits.push_back({entry.first, POLLIN, 0});
    ::poll(waits.data(), waits.size(), ms);
    const auto ready = handlers;
    for (std::size_t i = 0; i < ready.size(); ++i)
      if (waits[i].revents != 0)
        ready[i].first->onFDIsSet(ready[i].second);
    for (std::size_t i = 0; i < own.size(); ++i)
      if (waits[ready.size() + i].revents != 0)
        own[i].second();
    const auto now = Clock::now();
    for (auto& [handler, timer] : std::map(timers))
      if (timers.count(handler) != 0 && timer.second <= now)
      {
        timers[handler].second = now + std::chrono::milliseconds(timer.first);
        ++timerCalls;
        handler->onTimer();
      }
  }

  // What the plug-in has registered, and how often its timers were called.
  bool HasTimers() const { return !timers.empty(); }
  int TimerCalls() const { return timerCalls; }

private:
  using Clock = std::chrono::steady_clock;
  std::vector<std::pair<Linux::IEventHandler*, int>> handlers;
  std::map<Linux::ITimerHandler*, std::pair<Linux::TimerInterval, Clock::time_point>> timers;
  std::vector<std::pair<int, std::function<void()>>> own;
  int timerCalls = 0;
};

#pragma GCC diagnostic pop

} // namespace linuxtest
