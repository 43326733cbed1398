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
  EXPECT_FALSE(platform::Browsers().CreateEnvironment("C:\\cache", {}, [&](auto) { completed = true; }));
  EXPECT_FALSE(completed);
}

TEST_F(Win32WindowSystemTest, RegisteringAClassTwiceFails)
{
  platform::WindowClass wc;
  wc.name = "LnTestWindow";
  wc.procedure = &RecordingProc;
  EXPECT_FALSE(windows.RegisterWindowClass(wc));
  wc.procedure = nullptr;
  wc.name = "LnTestNoProcedure";
  EXPECT_FALSE(windows.RegisterWindowClass(wc));
}

TEST_F(Win32WindowSystemTest, DeferredCallThroughMessageOnlyWindowArrivesFromTheLoop)
{
  WindowHandle deferred = Make(0, nullptr, true);
  ASSERT_NE(deferred, nullptr) << GetLastError();
  EXPECT_EQ(windows.GetParent(deferred), nullptr);
  EXPECT_FALSE(windows.IsVisible(deferred));
  int marker = 0;
  ASSERT_TRUE(windows.SetUserData(deferred, &marker));
  EXPECT_EQ(windows.UserData(deferred), &marker);

  ASSERT_TRUE(windows.Post(deferred, kDeferredCall, 7, -9));
  EXPECT_TRUE(received.empty()) << "a posted message waits for the loop";
  ASSERT_TRUE(win32test::RunMessageLoopUntil([] { return !received.empty(); }));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].window, deferred);
  EXPECT_EQ(received[0].wParam, 7u);
  EXPECT_EQ(received[0].lParam, -9);

  // Send runs the procedure at once and returns its result.
  EXPECT_EQ(windows.Send(deferred, kDeferredCall, 1, 2), 0x4C);
  EXPECT_EQ(received.size(), 2u);

  ASSERT_TRUE(windows.Destroy(deferred));
  created.clear();
  EXPECT_FALSE(windows.IsWindow(deferred));
  EXPECT_FALSE(windows.Post(deferred, kDeferredCall, 0, 0));
  EXPECT_EQ(windows.UserData(deferred), nullptr);
}

TEST_F(Win32WindowSystemTest, HostWindowParksInHiddenPopupAndMovesToNewParent)
{
  WindowHandle hostParent = Make(WS_OVERLAPPEDWINDOW | platform::kWsVisible);
  WindowHandle newParent = Make(WS_OVERLAPPEDWINDOW | platform::kWsVisible);
  WindowHandle parking = Make(platform::kWsPopup, nullptr);
  ASSERT_NE(hostParent, nullptr);
  ASSERT_NE(newParent, nullptr);
  ASSERT_NE(parking, nullptr);
  EXPECT_EQ(windows.GetParent(hostParent), nullptr);
  EXPECT_FALSE(windows.IsVisible(parking));

  WindowHandle host = Make(platform::kWsChild | platform::kWsVisible | platform::kWsClipChildren, hostParent);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(windows.GetParent(host), hostParent);
  EXPECT_TRUE(windows.IsChild(hostParent, host));
  EXPECT_TRUE(windows.IsVisible(host));

  // Closing the editor: hidden and parked in the hidden pop-up.
  EXPECT_TRUE(windows.Show(host, false));
  ASSERT_TRUE(windows.SetParent(host, parking));
  EXPECT_EQ(windows.GetParent(host), parking);
  EXPECT_FALSE(windows.IsChild(hostParent, host));
  EXPECT_TRUE(windows.IsChild(parking, host));
  EXPECT_FALSE(windows.IsVisible(host));

  // Opening it again in another parent.
  ASSERT_TRUE(windows.SetParent(host, newParent));
  EXPECT_FALSE(windows.Show(host, true));
  EXPECT_EQ(windows.GetParent(host), newParent);
  EXPECT_TRUE(windows.IsChild(newParent, host));
  EXPECT_TRUE(windows.IsVisible(host));

  ASSERT_TRUE(windows.SetPosition(host, 0, 0, 640, 480, platform::kSwpNoZOrder | platform::kSwpNoActivate));
  platform::Rect client;
  ASSERT_TRUE(windows.ClientRect(host, client));
  EXPECT_EQ(client, (platform::Rect{0, 0, 640, 480}));

  // A destroyed parent takes its children along.
  ASSERT_TRUE(windows.Destroy(newParent));
  EXPECT_FALSE(windows.IsWindow(host));
  EXPECT_FALSE(windows.SetParent(host, parking));
}

TEST_F(Win32WindowSystemTest, WindowTimerDeliversWmTimerWithItsId)
{
  std::vector<platform::WParam>& ticks = timerTicks;
  ticks.clear();
  WindowHandle w = Make(0, nullptr, true);
  ASSERT_NE(w, nullptr);

  ASSERT_TRUE(windows.SetWindowTimer(w, 0x4C4E, 16));
  ASSERT_TRUE(win32test::RunMessageLoopUntil([&] { return ticks.size() >= 2; }));
  EXPECT_EQ(ticks[0], 0x4C4Eu);
  EXPECT_TRUE(windows.KillWindowTimer(w, 0x4C4E));
  EXPECT_FALSE(windows.KillWindowTimer(w, 0x4C4E));
  EXPECT_FALSE(windows.SetWindowTimer(nullptr, 1, 16));
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

TEST_F(Win32WindowSystemTest, DpiComesFromGetDpiForWindowWhenPresent)
{
  WindowHandle w = Make(WS_OVERLAPPEDWINDOW);
  ASSERT_NE(w, nullptr);
  auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow == nullptr)
  {
    EXPECT_EQ(windows.DpiForWindow(w), 0u);
    GTEST_SKIP() << "this system has no GetDpiForWindow";
  }
  const UINT expected = getDpiForWindow(reinterpret_cast<HWND>(w));
  EXPECT_GT(expected, 0u);
  EXPECT_EQ(windows.DpiForWindow(w), expected);
  EXPECT_EQ(windows.DpiForWindow(nullptr), 0u);
}

} // namespace
