// The built Windows module in a host's place: loaded with LoadLibraryW, its
// editor opened in one host window, closed, and opened again in another. The
// module installs its own Win32 backends when the system attaches it.

#include <gtest/gtest.h>

#include <windows.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include "platform/win32/WideText.h"

#include "MessageLoop.h"
#include "TestWindows.h"

#include <filesystem>
#include <string>
#include <thread>

// The SDK's interfaces are released through their count, never deleted.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace
{

using namespace Steinberg;

// The bundle is built with the tests (see tests/CMakeLists.txt).
const std::string kBundle = LN_WINDOWS_BUNDLE;

std::wstring ClassOf(HWND window)
{
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The module's entry points; null where `dll` has none.
struct ModuleEntries
{
  using InitDllFn = bool (*)();
  InitDllFn initDll = nullptr;
  InitDllFn exitDll = nullptr;
  GetFactoryProc getFactory = nullptr;
};

ModuleEntries EntriesOf(HMODULE dll)
{
  const auto entry = [dll](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); };
  return {reinterpret_cast<ModuleEntries::InitDllFn>(entry("InitDll")),
          reinterpret_cast<ModuleEntries::InitDllFn>(entry("ExitDll")),
          reinterpret_cast<GetFactoryProc>(entry("GetPluginFactory"))};
}

// The factory's first class made and initialised as a host does, with its
// controller and editor view. The host context outlives the instance.
struct Instance
{
  Vst::HostApplication host;
  IPtr<Vst::IComponent> component;
  FUnknownPtr<Vst::IEditController> controller;
  IPtr<IPlugView> view;
};

void MakeInstance(IPluginFactory& factory, Instance& made)
{
  PClassInfo info;
  ASSERT_EQ(factory.getClassInfo(0, &info), kResultOk);
  Vst::IComponent* rawComponent = nullptr;
  ASSERT_EQ(factory.createInstance(info.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&rawComponent)), kResultOk);
  made.component = owned(rawComponent);
  ASSERT_EQ(made.component->initialize(&made.host), kResultOk);
  made.controller = FUnknownPtr<Vst::IEditController>(made.component);
  ASSERT_TRUE(made.controller);
  made.view = owned(made.controller->createView(Vst::ViewType::kEditor));
  ASSERT_TRUE(made.view);
}

void Pump()
{
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&msg);
}

TEST(Win32ModuleTest, EditorWindowParksBetweenHostWindowsUnderTheModulesOwnInstance)
{
  const std::wstring dllPath = platform::win32::Widen(kBundle + "/Contents/x86_64-win/LyranexusVST.vst3");
  HMODULE dll = LoadLibraryW(dllPath.c_str());
  ASSERT_NE(dll, nullptr) << kBundle;
  const auto [initDll, exitDll, getFactory] = EntriesOf(dll);
  ASSERT_TRUE(initDll && exitDll && getFactory);
  ASSERT_TRUE(initDll());

  IPtr<IPluginFactory> factory = owned(getFactory());
  ASSERT_TRUE(factory);
  Instance instance;
  ASSERT_NO_FATAL_FAILURE(MakeInstance(*factory, instance));
  IPtr<Vst::IComponent>& component = instance.component;
  FUnknownPtr<Vst::IEditController>& controller = instance.controller;
  IPtr<IPlugView>& view = instance.view;
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);

  HWND firstFrame = win32test::MakeTopWindow(true);
  HWND secondFrame = win32test::MakeTopWindow(true);
  ASSERT_TRUE(firstFrame && secondFrame);

  // Opened: the editor's window is a visible child of the host's window,
  // of a class registered under the module's own instance handle.
  ASSERT_EQ(view->attached(firstFrame, kPlatformTypeHWND), kResultOk);
  Pump();
  HWND editor = FindWindowExW(firstFrame, nullptr, L"LyranexusHostWndClass", nullptr);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(IsWindowVisible(editor));
  EXPECT_EQ(reinterpret_cast<HMODULE>(GetClassLongPtrW(editor, GCLP_HMODULE)), dll);
  // This machine has no WebView2 runtime: the loader shipped beside the
  // module says so, and the window shows the notice instead of the page.
  const auto notice = [&] { return FindWindowExW(editor, nullptr, L"Static", nullptr); };
  win32test::RunMessageLoopUntil([&] { return notice() != nullptr; }, 3000);
  ASSERT_NE(notice(), nullptr);
  wchar_t noticeText[16] = {};
  GetWindowTextW(notice(), noticeText, 16);
  EXPECT_EQ(std::wstring(noticeText).rfind(L"LyraNexus", 0), 0u);

  // Closed: hidden, parked in a hidden pop-up of the same class.
  EXPECT_EQ(view->removed(), kResultOk);
  Pump();
  EXPECT_TRUE(IsWindow(editor));
  EXPECT_FALSE(IsWindowVisible(editor));
  HWND parking = GetAncestor(editor, GA_PARENT);
  EXPECT_NE(parking, firstFrame);
  EXPECT_EQ(ClassOf(parking), L"LyranexusHostWndClass");
  EXPECT_FALSE(IsWindowVisible(parking));

  // Opened again elsewhere: the same window, now in the second frame.
  ASSERT_EQ(view->attached(secondFrame, kPlatformTypeHWND), kResultOk);
  Pump();
  EXPECT_EQ(GetAncestor(editor, GA_PARENT), secondFrame);
  EXPECT_TRUE(IsWindowVisible(editor));

  EXPECT_EQ(view->removed(), kResultOk);
  view = nullptr;
  controller = nullptr;
  EXPECT_EQ(component->terminate(), kResultOk);
  component = nullptr;
  factory = nullptr;
  Pump();
  EXPECT_FALSE(IsWindow(editor)) << "the plug-in's destructor destroys its windows";
  EXPECT_TRUE(exitDll());
  DestroyWindow(firstFrame);
  DestroyWindow(secondFrame);
}

// A host frees the module after its last instance and loads it again (a
// project closed and another opened, a plug-in rescan): the second load's
// editor must work as the first's. Windows keeps a DLL's window classes past
// its unload, so the classes go when the module is let go, and the module
// stays loaded once a browser may still call into it. The module is copied
// beside a WebView2Loader.dll made of the runtime doubles, which stands for
// a runtime; a page message must come through to the plug-in both times.
TEST(Win32ModuleTest, AModuleFreedAndLoadedAgainStillHearsItsPage)
{
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::filesystem::path folder = std::filesystem::path(temp) / L"LyranexusModuleReload";
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder);
  const std::filesystem::path module = folder / L"LyranexusVST.vst3";
  const std::filesystem::path loader = folder / L"WebView2Loader.dll";
  std::filesystem::copy_file(platform::win32::Widen(kBundle + "/Contents/x86_64-win/LyranexusVST.vst3"), module);
  std::filesystem::copy_file(platform::win32::Widen(LN_FAKE_LOADER), loader);

  // The loader's test functions; the module loads the same library.
  HMODULE fake = LoadLibraryW(loader.c_str());
  ASSERT_NE(fake, nullptr);
  const auto function = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(fake, name)); };
  auto completeBrowser = reinterpret_cast<bool (*)()>(function("LnFakeCompleteBrowser"));
  auto pageCount = reinterpret_cast<int (*)()>(function("LnFakePageCount"));
  auto postMessage = reinterpret_cast<void (*)(const wchar_t*)>(function("LnFakePostMessage"));
  auto scriptsContaining = reinterpret_cast<int (*)(const char*)>(function("LnFakeScriptsContaining"));
  auto releaseDoubles = reinterpret_cast<void (*)()>(function("LnFakeRelease"));
  ASSERT_TRUE(completeBrowser && pageCount && postMessage && scriptsContaining && releaseDoubles);

  // One load of the module, its editor opened in a new host window, a page
  // message delivered, and the module freed.
  const auto loadOpenAndFree = [&](int load) {
    SCOPED_TRACE(testing::Message() << "load " << load);
    HMODULE dll = LoadLibraryW(module.c_str());
    ASSERT_NE(dll, nullptr);
    const auto [initDll, exitDll, getFactory] = EntriesOf(dll);
    ASSERT_TRUE(initDll && exitDll && getFactory);
    ASSERT_TRUE(initDll());
    {
      IPtr<IPluginFactory> factory = owned(getFactory());
      Instance instance;
      ASSERT_NO_FATAL_FAILURE(MakeInstance(*factory, instance));
      IPtr<Vst::IComponent>& component = instance.component;
      FUnknownPtr<Vst::IEditController>& controller = instance.controller;
      IPtr<IPlugView>& view = instance.view;
      HWND frame = win32test::MakeTopWindow();
      ASSERT_EQ(view->attached(frame, kPlatformTypeHWND), kResultOk);

      EXPECT_TRUE(win32test::RunMessageLoopUntil([&] { return completeBrowser() && pageCount() > 0; }, 3000))
          << "no browser, or no page in it";
      // The app announces itself; the plug-in answers with the project's state.
      postMessage(L"{\"msg\":\"SAMFUI\",\"msgTag\":113,\"ctrlTag\":-1}");
      EXPECT_TRUE(win32test::RunMessageLoopUntil([&] { return scriptsContaining("lnVstEtat") > 0; }, 3000))
          << "the page's message was lost";

      view->removed();
      view = nullptr;
      controller = nullptr;
      component->terminate();
      component = nullptr;
      factory = nullptr;
      Pump();
      DestroyWindow(frame);
    }
    EXPECT_TRUE(exitDll());
    releaseDoubles();
    Pump();
    FreeLibrary(dll);
  };
  // The first time on a thread that ends, the way the C++ runtime lets a
  // module go whose thread-local objects that thread held; the module is
  // then unloaded unless it keeps itself loaded.
  std::thread first([&] { loadOpenAndFree(1); });
  first.join();
  loadOpenAndFree(2);
  FreeLibrary(fake);
}

} // namespace
