// The module: its exported entry points, the plug-in factory and the one
// class it offers. Hosts load the module, call InitDll (Linux hosts:
// ModuleEntry, from the SDK), then GetPluginFactory, and create instances
// through the factory. This is the one file that names the concrete plug-in
// class and the platform backends the module installs.

#include "vst3/Vst3Plugin.h" // first: it must precede the other SDK headers

#include "plugin/LyranexusVST.h"
#include "vst3/Vst3Ids.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/main/pluginfactory.h"

#include <mutex>
#include <new>

#if SMTG_OS_WINDOWS
#include "platform/win32/Win32Platform.h"
#else
#include "platform/linux/ChromiumBrowserEngine.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/X11WindowSystem.h"
#include "vst3/RunLoopTimers.h"
#endif

using namespace Steinberg;

#if SMTG_OS_LINUX
extern void* moduleHandle; // the SDK's Linux entry stores our library handle there
#endif

namespace
{

//------------------------------------------------------------------------
// Platform backends

#if !SMTG_OS_WINDOWS
constexpr std::uint32_t kBrowserTurnMs = 10;
#endif

void InstallModuleBackends()
{
  static std::once_flag once;
  std::call_once(once, [] {
#if SMTG_OS_WINDOWS
    platform::win32::InstallBackends();
#else
    // The system's own services; timers and posted messages on the host's run loop.
    platform::linuxos::InstallBackends();
    auto& runLoop = platform::runloop::RunLoopTimers::Instance();
    platform::Install(static_cast<platform::TimerService*>(&runLoop));
    runLoop.WatchDescriptor(platform::linuxos::WindowSystem().EventDescriptor(),
                            [] { platform::linuxos::WindowSystem().ProcessEvents(); });
    // The editor's browser answers over its pipe, served on the same run
    // loop when it has something to say: an idle browser costs the host no
    // wake-up. Timed turns only while something is due that no descriptor
    // announces.
    platform::linuxos::Browsers().ServeOn({
        .watch = [](int descriptor) {
          platform::runloop::RunLoopTimers::Instance().WatchDescriptor(
              descriptor, [] { platform::linuxos::Browsers().Poll(0); });
        },
        .unwatch = [](int descriptor) { platform::runloop::RunLoopTimers::Instance().UnwatchDescriptor(descriptor); },
        .wake = [](bool timed) {
          static platform::TimerId turns = 0;
          if (timed && turns == 0)
            turns = platform::Timers().SetThreadTimer(kBrowserTurnMs, [](platform::TimerId) {
              platform::linuxos::Browsers().Poll(0);
            });
          else if (!timed && turns != 0)
          {
            platform::Timers().KillThreadTimer(turns);
            turns = 0;
          }
        },
    });
#endif
  });
}

//------------------------------------------------------------------------
// Load counter of InitDll/ExitDll and the module handle

int loadCount = 0;
void* moduleInstance = nullptr; // the instance the editor's window classes are registered under

void* ProcessModuleHandle()
{
#if SMTG_OS_WINDOWS
  return platform::win32::ThisModule();
#elif SMTG_OS_LINUX
  return moduleHandle;
#else
  return nullptr;
#endif
}

//------------------------------------------------------------------------
// Factory

// The SDK factory, except that it keeps no host context of its own.
class Vst3Factory : public CPluginFactory
{
public:
  using CPluginFactory::CPluginFactory;

  tresult PLUGIN_API setHostContext(FUnknown* context) override
  {
#if SMTG_OS_LINUX
    // Linux hosts offer their run loop here first; the idle timers use it
    // (an instance's own context or editor frame may offer it later).
    platform::runloop::RunLoopTimers::Instance().AdoptRunLoop(context);
#endif
    return kNotImplemented;
  }

  tresult PLUGIN_API createInstance(FIDString cid, FIDString interfaceId, void** obj) override
  {
    if (obj == nullptr)
      return kInvalidArgument;
    if (cid == nullptr || interfaceId == nullptr)
    {
      *obj = nullptr;
      return kNoInterface;
    }
    return CPluginFactory::createInstance(cid, interfaceId, obj);
  }
};

std::mutex& CreationLock()
{
  static std::mutex lock;
  return lock;
}

// Two host threads creating instances at once construct them one after the other.
FUnknown* CreateLyranexusVST(void*)
{
  std::lock_guard guard(CreationLock());
  try
  {
    auto* plugin = new LyranexusVST();
    return static_cast<Vst::IAudioProcessor*>(plugin);
  }
  catch (const std::exception&)
  {
    return nullptr; // the factory answers kNoInterface
  }
}

const PClassInfo2& ClassInfo()
{
  static const PClassInfo2 info(Vst3Ids::kClassId, PClassInfo::kManyInstances, kVstAudioEffectClass,
                                Vst3Ids::kClassName, Vst::kSimpleModeSupported, Vst3Ids::kSubCategories, nullptr,
                                Vst3Ids::kVersion, kVstVersionString);
  return info;
}

std::mutex& FactoryLock()
{
  static std::mutex lock;
  return lock;
}

} // namespace

#if SMTG_OS_LINUX
// The SDK's Linux entry (ModuleEntry, ModuleExit) calls these when the host
// loads the module and before it unloads it. Defined here rather than
// registered in the SDK's lists of module functions: those lists are static
// objects, destroyed at exit() before a host that unloads from its own static
// objects calls ModuleExit.
bool InitModule()
{
  return true;
}

// The host's run loop must not be called once the host has let the module go;
// browsers still closing are ended and reaped then.
bool DeinitModule()
{
  platform::runloop::RunLoopTimers::Instance().ReleaseRunLoop();
  platform::chromium::DevToolsPipe::EndClosing(true);
  return true;
}
#endif

//------------------------------------------------------------------------
// Exports

extern "C" {

// The first call records the module handle; later calls only count.
SMTG_EXPORT_SYMBOL bool InitDll()
{
  if (++loadCount == 1)
  {
    moduleInstance = ProcessModuleHandle();
    // The editor's window classes belong to this module, not to the host.
    LyranexusVST::pluginModule = static_cast<platform::ModuleHandle>(moduleInstance);
  }
  return true;
}

// False when called more often than InitDll; such a call leaves the count
// at zero, so that later pairs still match. Nothing is released here.
SMTG_EXPORT_SYMBOL bool ExitDll()
{
  if (loadCount == 0)
    return false;
  --loadCount;
  return true;
}

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
  InstallModuleBackends();
  std::lock_guard guard(FactoryLock());
  if (gPluginFactory)
  {
    gPluginFactory->addRef();
    return gPluginFactory;
  }
  static PFactoryInfo factoryInfo(Vst3Ids::kVendor, Vst3Ids::kVendorUrl, Vst3Ids::kVendorEmail, PFactoryInfo::kUnicode);
  gPluginFactory = new Vst3Factory(factoryInfo);
  gPluginFactory->registerClass(&ClassInfo(), CreateLyranexusVST);
  return gPluginFactory;
}

} // extern "C"
