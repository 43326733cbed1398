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

#include <string>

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
  using InitDllFn = bool (*)();
  auto initDll = reinterpret_cast<InitDllFn>(reinterpret_cast<void*>(GetProcAddress(dll, "InitDll")));
  auto exitDll = reinterpret_cast<InitDllFn>(reinterpret_cast<void*>(GetProcAddress(dll, "ExitDll")));
  auto getFactory = reinterpret_cast<GetFactoryProc>(reinterpret_cast<void*>(GetProcAddress(dll, "GetPluginFactory")));
  ASSERT_TRUE(initDll && exitDll && getFactory);
  ASSERT_TRUE(initDll());

  IPtr<IPluginFactory> factory = owned(getFactory());
  ASSERT_TRUE(factory);
  PClassInfo info;
  ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
  Vst::IComponent* rawComponent = nullptr;
  ASSERT_EQ(factory->createInstance(info.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&rawComponent)),
            kResultOk);
  IPtr<Vst::IComponent> component = owned(rawComponent);
  Vst::HostApplication host;
  ASSERT_EQ(component->initialize(&host), kResultOk);
  FUnknownPtr<Vst::IEditController> controller(component);
  ASSERT_TRUE(controller);
  IPtr<IPlugView> view = owned(controller->createView(Vst::ViewType::kEditor));
  ASSERT_TRUE(view);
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

} // namespace
