#pragma once
// The renderer's host context: the SDK's host application, plus a run loop
// whose timers run on rendered time (Advance) instead of the wall clock, so
// that the plug-in's idle work runs as rendered time passes.

#include "pluginterfaces/base/funknownimpl.h"
#include "public.sdk/source/common/pluginview.h" // the run-loop interfaces of Linux hosts
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The SDK's interfaces have no virtual destructor by design: objects are
// released through their reference count.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class RenderHostContext : public Steinberg::Vst::HostApplication, public Steinberg::Linux::IRunLoop
{
public:
  using tresult = Steinberg::tresult;

  // Without a run loop the context plays a host that offers none (such as a
  // headless session): the plug-in then never gets an idle tick.
  explicit RenderHostContext(bool withRunLoop) : offersRunLoop(withRunLoop) {}

  tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  // The SDK's host application is not reference-counted; this context is,
  // since the plug-in's run-loop timers may hold it past the render.
  Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
  Steinberg::uint32 PLUGIN_API release() override;

  tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor) override;
  tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler*) override;
  tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                   Steinberg::Linux::TimerInterval milliseconds) override;
  tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

  // Moves rendered time on to `ms` and fires every timer that fell due, in
  // due order; returns the number of calls. A timer may register or
  // unregister timers (itself included) while it runs.
  int64_t Advance(double ms);

private:
  struct Timer
  {
    Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
    Steinberg::Linux::TimerInterval period = 0;
    double due = 0.0;
  };
  const bool offersRunLoop;
  std::atomic<Steinberg::uint32> references{1};
  std::vector<Timer> timers;
  double nowMs = 0.0;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
