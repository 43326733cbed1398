// The Win32 window system on a real window manager (Wine with a display).

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/BrowserEngine.h"
#include "platform/WindowSystem.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32WindowSystem.h"
#include "win32/MessageLoop.h"

#include <string>
#include <vector>

namespace
{

using platform::WindowHandle;

constexpr std::uint32_t kDeferredCall = 0x804C; // WM_APP + 0x4C

struct Received
{
  WindowHandle window;
  std::uint32_t message;
  platform::WParam wParam;
  platform::LParam lParam;
};
std::vector<Received> received;
std::vector<platform::WParam> timerTicks;

// Answers the deferred call with 0x4C, a result the default procedure would not be expected to
// give. Other messages must reach DefaultProc: returning 0 to WM_NCCREATE, for one, would make
// window creation fail.
platform::LResult RecordingProc(WindowHandle window, std::uint32_t message, platform::WParam wParam,
                                platform::LParam lParam)
{
  if (message == kDeferredCall)
  {
    received.push_back({window, message, wParam, lParam});
    return 0x4C;
  }
  if (message == platform::kWmTimer)
  {
    timerTicks.push_back(wParam);
    return 0;
  }
  return platform::Windows().DefaultProc(window, message, wParam, lParam);
}

// Each test gets a registered window class and a list of the windows it made, which are destroyed
// when it ends, even after a failed assertion.
class Win32WindowSystemTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    received.clear();
    platform::WindowClass wc;
    wc.name = "LnTestWindow";
    wc.procedure = &RecordingProc;
    wc.arrowCursor = true;
    wc.background = platform::Rgb{241, 238, 230};
    windows.RegisterWindowClass(wc); // the second case finds it registered
  }
  void TearDown() override
  {
    // Runs from the newest window to the oldest, so a child goes before its parent. The other way
    // round, destroying the parent would take the child with it and leave a dead handle in the
    // list.
    for (WindowHandle w : created)
      windows.Destroy(w);
  }
  WindowHandle Make(std::uint32_t style, WindowHandle parent = nullptr, bool messageOnly = false)
  {
    platform::WindowSpec spec;
    spec.className = "LnTestWindow";
    spec.title = "Lyranexus tést";
    spec.style = style;
    spec.x = 10;
    spec.y = 20;
    spec.width = 300;
    spec.height = 200;
    spec.parent = parent;
    spec.messageOnly = messageOnly;
    WindowHandle w = windows.Create(spec);
    // Only real handles are kept for TearDown. Inserting at the front gives the newest-first order
    // it relies on.
    if (w != nullptr)
      created.insert(created.begin(), w);
    return w;
  }

  platform::WindowSystem& windows = platform::Windows();
  std::vector<WindowHandle> created;
};

TEST_F(Win32WindowSystemTest, InstalledBackendIsTheWin32One)
{
  EXPECT_NE(dynamic_cast<platform::win32::Win32WindowSystem*>(&windows), nullptr);
  EXPECT_EQ(windows.ExecutableModule(), reinterpret_cast<platform::ModuleHandle>(GetModuleHandleW(nullptr)));
  // Only a DLL records its own module.
  EXPECT_EQ(platform::win32::ThisModule(), nullptr);
  EXPECT_EQ(windows.PluginModule(), nullptr);

  // No browser runtime can be had in this build: the call fails at once.
  bool completed = false;
  // A refusal is reported by the return value alone; the completion callback must not run as well.
  EXPECT_FALSE(platform::Browsers().CreateEnvironment("C:\\cache", {}, [&](auto) { completed = true; }));
  EXPECT_FALSE(completed);
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

TEST_F(Win32WindowSystemTest, DpiComesFromGetDpiForWindowWhenPresent)
{
  WindowHandle w = Make(WS_OVERLAPPEDWINDOW);
  ASSERT_NE(w, nullptr);
  // Looked up at run time because older Windows versions lack the function, and a direct import
  // would keep the test program from loading there. The step through void* avoids a compiler
  // warning about casting between function types.
  auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow == nullptr)
  {
    // Without the system function the service must answer 0, meaning unknown, and there is nothing
    // left to compare.
    EXPECT_EQ(windows.DpiForWindow(w), 0u);
    GTEST_SKIP() << "this system has no GetDpiForWindow";
  }
  const UINT expected = getDpiForWindow(reinterpret_cast<HWND>(w));
  EXPECT_GT(expected, 0u);
  EXPECT_EQ(windows.DpiForWindow(w), expected);
  // A null window also gives 0, not some default DPI.
  EXPECT_EQ(windows.DpiForWindow(nullptr), 0u);
}

} // namespace
