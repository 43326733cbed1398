// The idle timer on a Linux host's run loop.

#include "Vst3TestSupport.h"

#if SMTG_OS_LINUX

#include "vst3/RunLoopTimers.h"

#include "pluginterfaces/gui/iplugview.h"

#include <map>

using namespace vst3test;
using namespace Steinberg;
using platform::runloop::RunLoopTimers;

namespace
{

class FakeRunLoop : public Linux::IRunLoop
{
public:
  virtual ~FakeRunLoop() = default;
  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
  {
    EXPECT_FALSE(destroyed) << "called after the host destroyed it";
    handler->addRef();
    watched[handler] = fd;
    return kResultTrue;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
  {
    EXPECT_FALSE(destroyed) << "called after the host destroyed it";
    if (watched.erase(handler) == 0)
      return kResultFalse;
    handler->release();
    return kResultTrue;
  }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
  {
    EXPECT_FALSE(destroyed) << "called after the host destroyed it";
    handler->addRef();
    timers[handler] = ms;
    return kResultTrue;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
  {
    EXPECT_FALSE(destroyed) << "called after the host destroyed it";
    if (timers.erase(handler) == 0)
      return kResultFalse;
    handler->release();
    return kResultTrue;
  }
  // Fires every registered timer once, as the host's loop would.
  void FireAll()
  {
    auto current = timers;
    for (auto& [handler, ms] : current)
      if (timers.count(handler))
        handler->onTimer();
  }
  tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override
  {
    QUERY_INTERFACE(queried, obj, Linux::IRunLoop::iid, Linux::IRunLoop)
    QUERY_INTERFACE(queried, obj, FUnknown::iid, Linux::IRunLoop)
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override
  {
    EXPECT_FALSE(destroyed) << "called after the host destroyed it";
    return ++references;
  }
  uint32 PLUGIN_API release() override
  {
    EXPECT_FALSE(destroyed) << "called after the host destroyed it";
    return --references;
  }

  int references = 0; // beyond the test's own
  std::map<Linux::ITimerHandler*, Linux::TimerInterval> timers;
  std::map<Linux::IEventHandler*, Linux::FileDescriptor> watched;
  bool destroyed = false;
};

std::vector<platform::TimerId> fired;
RunLoopTimers* killFrom = nullptr;
RunLoopTimers* unwatchFrom = nullptr;

void Record(platform::TimerId id)
{
  fired.push_back(id);
}

void RecordAndKill(platform::TimerId id)
{
  fired.push_back(id);
  killFrom->KillThreadTimer(id);
}

TEST(RunLoopTimers, TimersWaitForTheRunLoopAndFireOnIt)
{
  fired.clear();
  RunLoopTimers timers;
  timers.AddHolder(); // an instance of the plug-in
  FakeRunLoop loop;
  const platform::TimerId id = timers.SetThreadTimer(50, &Record);
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(timers.HasRunLoop());

  TestStream notALoop;
  timers.AdoptRunLoop(&notALoop);
  EXPECT_FALSE(timers.HasRunLoop());
  loop.FireAll();
  EXPECT_TRUE(fired.empty()) << "without a run loop nothing fires";

  timers.AdoptRunLoop(&loop);
  ASSERT_EQ(loop.timers.size(), 1u);
  EXPECT_EQ(loop.timers.begin()->second, 50u);
  loop.FireAll();
  loop.FireAll();
  EXPECT_EQ(fired, (std::vector<platform::TimerId>{id, id}));

  // A timer set later starts at once; killing unregisters.
  const platform::TimerId second = timers.SetThreadTimer(16, &Record);
  EXPECT_EQ(loop.timers.size(), 2u);
  EXPECT_TRUE(timers.KillThreadTimer(id));
  EXPECT_FALSE(timers.KillThreadTimer(id));
  fired.clear();
  loop.FireAll();
  EXPECT_EQ(fired, (std::vector<platform::TimerId>{second}));

  timers.DropHolder();
  EXPECT_TRUE(loop.timers.empty());
  EXPECT_EQ(timers.SetThreadTimer(0, &Record), 0u);
  EXPECT_EQ(timers.SetThreadTimer(50, nullptr), 0u);
}

TEST(RunLoopTimers, ATimerMayKillItselfWhileItRuns)
{
  fired.clear();
  RunLoopTimers timers;
  killFrom = &timers;
  timers.AddHolder();
  FakeRunLoop loop;
  timers.AdoptRunLoop(&loop);
  const platform::TimerId id = timers.SetThreadTimer(50, &RecordAndKill);
  loop.FireAll();
  loop.FireAll();
  EXPECT_EQ(fired, (std::vector<platform::TimerId>{id}));
  EXPECT_TRUE(loop.timers.empty());
  killFrom = nullptr;
}

class IdleCounter : public RecordingPlugin
{
public:
  void IdleTick() override { ++ticks; }
  int ticks = 0;
};

TEST(RunLoopTimers, ThePluginsIdleTimerRunsOnTheRunLoopOfItsContext)
{
  platform::sim::Simulation sim; // the other services
  RunLoopTimers& timers = RunLoopTimers::Instance();
  platform::TimerService* previous = platform::Install(static_cast<platform::TimerService*>(&timers));

  FakeRunLoop loop;
  auto* plugin = new IdleCounter();
  loop.FireAll();
  EXPECT_EQ(plugin->ticks, 0);
  ASSERT_EQ(plugin->initialize(&loop), kResultOk);
  ASSERT_EQ(loop.timers.size(), 1u);
  EXPECT_EQ(loop.timers.begin()->second, 50u);
  loop.FireAll();
  loop.FireAll();
  EXPECT_EQ(plugin->ticks, 2);

  plugin->terminate();
  plugin->release(); // stops its timer
  EXPECT_TRUE(loop.timers.empty());

  timers.AbandonRunLoop();
  platform::Install(previous);
}

int served = 0;

TEST(RunLoopTimers, AWatchedDescriptorIsServedByTheRunLoopUntilItIsReleased)
{
  RunLoopTimers timers;
  timers.AddHolder();
  EXPECT_TRUE(timers.WatchDescriptor(42, [] { ++served; }));
  EXPECT_FALSE(timers.WatchDescriptor(42, [] { served += 100; })); // one watch per descriptor
  EXPECT_TRUE(timers.WatchDescriptor(43, [] { served += 10; }));

  FakeRunLoop loop;
  timers.AdoptRunLoop(&loop);
  ASSERT_EQ(loop.watched.size(), 2u);
  for (auto& [handler, fd] : std::map(loop.watched))
    handler->onFDIsSet(fd);
  EXPECT_EQ(served, 11);

  // A watch may end inside its own call (a browser whose pipe closed).
  served = 0;
  EXPECT_TRUE(timers.WatchDescriptor(44, [] {
    ++served;
    unwatchFrom->UnwatchDescriptor(44);
  }));
  unwatchFrom = &timers;
  ASSERT_EQ(loop.watched.size(), 3u);
  for (auto& [handler, fd] : std::map(loop.watched))
    if (fd == 44)
      handler->onFDIsSet(fd);
  EXPECT_EQ(served, 1);
  EXPECT_EQ(loop.watched.size(), 2u);
  EXPECT_FALSE(timers.UnwatchDescriptor(44));
  unwatchFrom = nullptr;

  timers.DropHolder();
  EXPECT_TRUE(loop.watched.empty()) << "the host's loop lets the descriptors go with the last holder";
}

// Registrations live while an instance or a view holds the run loop: they go
// back with the last one and return with the next; a module unloaded from a
// host's exit path lets the run loop go without a call to it.
TEST(RunLoopTimers, RegistrationsFollowTheHoldersAndTheModulesExitCallsNothing)
{
  RunLoopTimers timers;
  FakeRunLoop loop;
  timers.AdoptRunLoop(&loop); // the factory's context: no holder yet
  const platform::TimerId id = timers.SetThreadTimer(50, &Record);
  EXPECT_TRUE(timers.WatchDescriptor(7, [] {}));
  EXPECT_TRUE(loop.timers.empty());
  EXPECT_TRUE(loop.watched.empty());

  timers.AddHolder(); // an instance
  timers.AddHolder(); // its view
  EXPECT_EQ(loop.timers.size(), 1u);
  EXPECT_EQ(loop.watched.size(), 1u);
  timers.DropHolder();
  EXPECT_EQ(loop.timers.size(), 1u) << "the instance still holds it";
  timers.DropHolder();
  EXPECT_TRUE(loop.timers.empty());
  EXPECT_TRUE(loop.watched.empty());
  timers.DropHolder(); // one too many changes nothing
  EXPECT_TRUE(timers.HasRunLoop()) << "kept for the next instance";
  EXPECT_EQ(loop.references, 1);

  timers.AddHolder();
  ASSERT_EQ(loop.timers.size(), 1u);
  ASSERT_EQ(loop.watched.size(), 1u);

  // The host's loop destroyed: from now on any call to it is a crash.
  loop.destroyed = true;
  timers.AbandonRunLoop();
  EXPECT_FALSE(timers.HasRunLoop());
  EXPECT_TRUE(timers.KillThreadTimer(id));
  EXPECT_TRUE(timers.UnwatchDescriptor(7));
  timers.DropHolder();
  // What the host kept of the module's goes with the host.
  for (auto& [handler, ms] : loop.timers)
    handler->release();
  for (auto& [handler, fd] : loop.watched)
    handler->release();
}

// A host that let go of every instance and view before it unloads the
// module is alive: it gets its run loop's reference back, or its context
// would never be freed.
TEST(RunLoopTimers, AnUnloadWithNothingHoldingTheLoopReleasesIt)
{
  RunLoopTimers timers;
  FakeRunLoop loop;
  timers.AdoptRunLoop(&loop);
  timers.AddHolder();
  timers.SetThreadTimer(50, &Record);
  timers.DropHolder();
  EXPECT_EQ(loop.references, 1);
  timers.AbandonRunLoop();
  EXPECT_FALSE(timers.HasRunLoop());
  EXPECT_EQ(loop.references, 0) << "the host's run loop kept a reference of the module's";
}

} // namespace

#endif // SMTG_OS_LINUX
