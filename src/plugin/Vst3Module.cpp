// The module entry: the one file that names the concrete plug-in class and
// the platform backends the module installs. Hosts load the module, call
// its entry (Windows: InitDll; Linux: ModuleEntry, from the SDK), then
// GetPluginFactory, and create instances through the factory (vst3/Vst3Factory).

#include "vst3/Vst3Plugin.h" // first: it must precede the other SDK headers

#include "plugin/LyranexusVST.h"
#include "vst3/Vst3Factory.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <mutex>

#if SMTG_OS_WINDOWS
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32WindowSystem.h"
#else
#include "platform/linux/ChromiumBrowserEngine.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/LinuxUiThread.h"
#include "platform/linux/X11WindowSystem.h"
#include "vst3/RunLoopTimers.h"
#endif

using namespace Steinberg;

#if SMTG_OS_LINUX
extern void* moduleHandle; // the SDK's Linux entry stores our library handle there
#endif

namespace
{

FUnknown* CreateLyranexusVST()
{
  return static_cast<Vst::IAudioProcessor*>(new LyranexusVST());
}

#if SMTG_OS_WINDOWS

void InstallModuleBackends()
{
  static std::once_flag once;
  std::call_once(once, [] { platform::win32::InstallBackends(); });
}

Vst3Factory::LoadCounter loads;

#else

constexpr std::uint32_t kBrowserTurnMs = 10;

// The system's own services; timers, the window system's X events, the calls
// handed to the UI thread and the editor's browser on the host's run loop.
void InstallModuleBackends()
{
  static std::once_flag once;
  std::call_once(once, [] {
    platform::linuxos::InstallBackends();
    auto& runLoop = platform::runloop::RunLoopTimers::Instance();
    platform::Install(static_cast<platform::TimerService*>(&runLoop));
    runLoop.WatchDescriptor(platform::linuxos::WindowSystem().EventDescriptor(),
                            [] { platform::linuxos::WindowSystem().ProcessEvents(); });
    runLoop.WatchDescriptor(platform::linuxos::UiThread().Descriptor(),
                            [] { platform::linuxos::UiThread().RunPosted(); });
    auto served = runLoop.Serve([] { platform::linuxos::Browsers().Poll(0); }, kBrowserTurnMs);
    platform::linuxos::Browsers().ServeOn({.watch = served.watch, .unwatch = served.unwatch, .wake = served.wake});
  });
}

// Linux hosts offer their run loop to the factory first; the idle timers use
// it (an instance's own context or editor frame may offer it later).
void AdoptHostRunLoop(FUnknown* context)
{
  platform::runloop::RunLoopTimers::Instance().AdoptRunLoop(context);
}

#endif

} // namespace

#if SMTG_OS_LINUX
// The SDK's Linux entry (ModuleEntry, ModuleExit) calls these when the host
// loads the module and before it unloads it. Defined here rather than
// registered in the SDK's lists of module functions: those lists are static
// objects, destroyed at exit() before a host that unloads from its own static
// objects calls ModuleExit.
bool InitModule()
{
  // The editor's window classes belong to this module, not to the host.
  LyranexusVST::SetPluginModule(static_cast<platform::ModuleHandle>(moduleHandle));
  return true;
}

// The host's run loop is not called once the host has let the module go (a
// host may unload from its exit path, its run loop destroyed): what is still
// registered with it stays there. Browsers still closing are ended and reaped.
bool DeinitModule()
{
  platform::runloop::RunLoopTimers::Instance().AbandonRunLoop();
  platform::chromium::DevToolsPipe::EndClosing(true);
  return true;
}
#endif

extern "C" {

#if SMTG_OS_WINDOWS
// The first call records the module handle; later calls only count.
SMTG_EXPORT_SYMBOL bool InitDll()
{
  if (loads.Enter())
    LyranexusVST::SetPluginModule(static_cast<platform::ModuleHandle>(platform::win32::ThisModule()));
  return true;
}

// False when called more often than InitDll. After the last one the host
// may unload the module, its instances all gone: the editor's window
// classes go with it (a later load registers them again).
SMTG_EXPORT_SYMBOL bool ExitDll()
{
  if (!loads.Exit())
    return false;
  if (loads.Released())
    platform::win32::UnregisterModuleClasses(platform::win32::ThisModule());
  return true;
}
#endif

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
  InstallModuleBackends();
#if SMTG_OS_WINDOWS
  return Vst3Factory::Get(CreateLyranexusVST);
#else
  return Vst3Factory::Get(CreateLyranexusVST, AdoptHostRunLoop);
#endif
}

} // extern "C"
