// The built bundle in a host that ends: loaded with dlopen, an instance
// initialised and its editor open in an X window, all on the host's run loop.
// A host that calls exit() from its error path (Steinberg's editorhost does)
// destroys its run loop first and unloads the module after: the module's exit
// must not call into it. A host that lets its instance and view go gets every
// timer and descriptor watch back before it unloads the module.
// Each host runs in a child process of its own: it ends with exit().

#include "ChromiumSupport.h"

#include "fixtures/ChildOutput.h"

#include "../linux/LinuxFixtures.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Steinberg;

namespace
{

#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The host's run loop; after Destroy(), a call to it is the crash a call into a
// destroyed object is in a real host ("pure virtual method called").
class HostRunLoop : public Linux::IRunLoop
{
public:
  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
  {
    Alive("registerEventHandler");
    handlers[handler] = fd;
    return kResultTrue;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
  {
    Alive("unregisterEventHandler");
    return handlers.erase(handler) != 0 ? kResultTrue : kResultFalse;
  }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval) override
  {
    Alive("registerTimer");
    timers.insert(handler);
    return kResultTrue;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
  {
    Alive("unregisterTimer");
    return timers.erase(handler) != 0 ? kResultTrue : kResultFalse;
  }
  tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override
  {
    Alive("queryInterface");
    QUERY_INTERFACE(queried, obj, Linux::IRunLoop::iid, Linux::IRunLoop)
    QUERY_INTERFACE(queried, obj, FUnknown::iid, Linux::IRunLoop)
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return Alive("addRef"), 1; }
  uint32 PLUGIN_API release() override { return Alive("release"), 1; }

  // One pass: the ready descriptors, then every timer.
  void Turn(int ms)
  {
    std::vector<std::pair<Linux::IEventHandler*, int>> ready(handlers.begin(), handlers.end());
    std::vector<pollfd> waits;
    for (const auto& entry : ready)
      waits.push_back({entry.second, POLLIN, 0});
    ::poll(waits.data(), waits.size(), ms);
    for (std::size_t i = 0; i < waits.size(); ++i)
      if (waits[i].revents != 0 && handlers.count(ready[i].first) != 0)
        ready[i].first->onFDIsSet(ready[i].second);
    for (Linux::ITimerHandler* timer : std::set(timers))
      if (timers.count(timer) != 0)
        timer->onTimer();
  }
  void Destroy() { destroyed = true; }

  std::map<Linux::IEventHandler*, int> handlers;
  std::set<Linux::ITimerHandler*> timers;

private:
  void Alive(const char* call) const
  {
    if (!destroyed)
      return;
    std::fprintf(stderr, "%s called on the destroyed run loop\n", call);
    std::abort();
  }
  bool destroyed = false;
};

// The host's frame around the view; it offers the run loop too.
class HostFrame : public IPlugFrame
{
public:
  explicit HostFrame(HostRunLoop& runLoop) : loop(runLoop) {}
  tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
  {
    return view->onSize(size) == kResultOk ? kResultTrue : kResultFalse;
  }
  tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override
  {
    QUERY_INTERFACE(queried, obj, IPlugFrame::iid, IPlugFrame)
    QUERY_INTERFACE(queried, obj, FUnknown::iid, IPlugFrame)
    return loop.queryInterface(queried, obj);
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

private:
  HostRunLoop& loop;
};

// A host that never lets go keeps these: still reachable from a global at
// exit, so LeakSanitizer has no leak to report.
void* volatile keptAtExit[4] = {};

enum class Ending
{
  ExitWithEditorOpen, // the run loop destroyed, then the module unloaded
  LetEverythingGo,    // the view and the instance released, then the module unloaded
};

// The host, in the child process: reports on stdout, ends with exit().
[[noreturn]] void RunHost(Ending ending, xcb_window_t parent)
{
#ifdef LN_EXIT_BUNDLE
  const std::string binary = std::string(LN_EXIT_BUNDLE) + "/Contents/x86_64-linux/LyranexusVST.so";
  void* module = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr)
  {
    std::printf("dlopen: %s\n", dlerror());
    std::exit(3);
  }
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
  auto exitModule = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"));
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(module, "GetPluginFactory"));
  if (!entry || !exitModule || !getFactory || !entry(module))
    std::exit(4);
  auto* loop = new HostRunLoop; // never freed: a destroyed one must stay readable
  HostFrame frame(*loop);
  IPluginFactory* factory = getFactory();
  if (FUnknownPtr<IPluginFactory3> third(factory); third)
    third->setHostContext(loop);
  PClassInfo info{};
  factory->getClassInfo(0, &info);
  Vst::IComponent* component = nullptr;
  if (factory->createInstance(info.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk)
    std::exit(5);
  component->initialize(loop);
  FUnknownPtr<Vst::IEditController> controller(component);
  IPlugView* view = controller->createView(Vst::ViewType::kEditor);
  if (view == nullptr)
    std::exit(6);
  view->setFrame(&frame);
  view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), kPlatformTypeX11EmbedWindowID);
  for (int turn = 0; turn < 20; ++turn) // the browser starts and is served
    loop->Turn(10);
  std::printf("open: %zu timers, %zu watches\n", loop->timers.size(), loop->handlers.size());
  keptAtExit[0] = loop;

  if (ending == Ending::ExitWithEditorOpen)
  {
    keptAtExit[1] = component;
    keptAtExit[2] = view;
    loop->Destroy();
  }
  else
  {
    view->removed();
    view->setFrame(nullptr);
    view->release();
    component->terminate();
    component->release();
    std::printf("released: %zu timers, %zu watches\n", loop->timers.size(), loop->handlers.size());
  }
  factory->release();
  exitModule();
  dlclose(module);
  std::printf("unloaded\n");
  std::fflush(stdout);
  std::exit(0);
#else
  (void)ending;
  (void)parent;
  std::exit(77);
#endif
}

class HostExit : public linuxtest::XvfbSuite
{
protected:
  void SetUp() override
  {
    XvfbSuite::SetUp();
    if (!chromiumtest::ChromiumCanRun())
      return;
#ifndef LN_EXIT_BUNDLE
    GTEST_SKIP() << "no bundle for a host in this build";
#endif
    xcb_window_t root = 0;
    if (!chromiumtest::ConnectToDisplay(x, root))
      return;
    parent = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, parent, root, 0, 0, 800, 500, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(x, parent);
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    home = chromiumtest::HomeWithAClosedStartAddress("host-exit");
    ASSERT_FALSE(home.empty());
  }
  void TearDown() override
  {
    if (x != nullptr)
      xcb_disconnect(x);
    if (!home.empty())
      std::filesystem::remove_all(home);
  }

  // This process's children, as /proc lists them.
  static std::set<pid_t> Children()
  {
    std::set<pid_t> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
      std::ifstream list(task.path() / "children");
      for (pid_t pid = 0; list >> pid;)
        found.insert(pid);
    }
    return found;
  }

  // The host's browser outlives the host for a moment (it quits when its pipe
  // closes): this process adopts it and waits until it and its own children end.
  childoutput::ChildRun RunChild(Ending ending)
  {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::set<pid_t> before = Children();
    childoutput::ChildRun run = childoutput::RunInChild([&] {
      setenv("HOME", home.c_str(), 1);
      keptAtExit[3] = display.release(); // the parent's: its server outlives this process's exit()
      RunHost(ending, parent);
    });
    for (bool adopted = true; adopted;)
    {
      adopted = false;
      for (pid_t pid : Children())
        if (before.count(pid) == 0)
        {
          waitpid(pid, nullptr, 0);
          adopted = true;
        }
    }
    return run;
  }

  xcb_connection_t* x = nullptr;
  xcb_window_t parent = 0;
  std::string home;
};

TEST_F(HostExit, AHostThatExitsWithItsRunLoopDestroyedUnloadsTheModuleWithoutACrash)
{
  const childoutput::ChildRun run = RunChild(Ending::ExitWithEditorOpen);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "; " << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  EXPECT_NE(run.output.find("open: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("unloaded\n"), std::string::npos) << run.output;
}

TEST_F(HostExit, TheRunLoopHasEveryTimerAndWatchBackOnceTheViewAndTheInstanceGo)
{
  const childoutput::ChildRun run = RunChild(Ending::LetEverythingGo);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "; " << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  EXPECT_EQ(run.output.find("open: 0 timers"), std::string::npos) << "nothing was registered: " << run.output;
  EXPECT_NE(run.output.find("released: 0 timers, 0 watches\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("unloaded\n"), std::string::npos) << run.output;
}

} // namespace
