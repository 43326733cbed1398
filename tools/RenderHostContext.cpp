/*
 * Keeps timers on a virtual millisecond clock and calls their handlers as the renderer moves that
 * clock on, while the SDK's host application answers the remaining interface queries. Registering
 * sets a first due time from the current clock, and advancing sets each following one. The object
 * deletes itself when its last reference is released.
 */
#include "RenderHostContext.h"

#include <algorithm>

using namespace Steinberg;

tresult PLUGIN_API RenderHostContext::queryInterface(const TUID iid, void** obj)
{
  if (offersRunLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
  {
    addRef();
    *obj = static_cast<Linux::IRunLoop*>(this);
    return kResultOk;
  }
  return HostApplication::queryInterface(iid, obj);
}

uint32 PLUGIN_API RenderHostContext::release()
{
  // Kept in a local, since the member must not be read after the delete.
  uint32 left = --references;
  if (left == 0)
    delete this;
  return left;
}

tresult PLUGIN_API RenderHostContext::registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor)
{
  return kResultTrue; // no file descriptors to watch in an offline render
}

tresult PLUGIN_API RenderHostContext::unregisterEventHandler(Linux::IEventHandler*)
{
  return kResultTrue;
}

tresult PLUGIN_API RenderHostContext::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
  // A period of 0 would never move the due time on, and Advance would loop forever.
  if (handler == nullptr || milliseconds == 0)
    return kInvalidArgument;
  timers.push_back({handler, milliseconds, nowMs + static_cast<double>(milliseconds)});
  return kResultTrue;
}

tresult PLUGIN_API RenderHostContext::unregisterTimer(Linux::ITimerHandler* handler)
{
  auto found = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
  if (found == timers.end())
    return kResultFalse;
  timers.erase(found);
  return kResultTrue;
}

int64_t RenderHostContext::Advance(double ms)
{
  int64_t calls = 0;
  for (;;)
  {
    // Searched afresh on each pass, as a handler may change the list. With a period of 16,
    // advancing from 0 to 40 fires at 16 and 32 and leaves 48 pending.
    auto next =
        std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
    if (next == timers.end() || next->due > ms)
      break;
    nowMs = next->due;
    // Set before the call, because a handler that registers or unregisters a timer can invalidate
    // this iterator.
    next->due += static_cast<double>(next->period);
    IPtr<Linux::ITimerHandler> handler = next->handler; // alive while it runs
    handler->onTimer();
    ++calls;
  }
  nowMs = ms;
  return calls;
}
