// The UI thread's hand-over on the real window manager: one message-only
// window of the plug-in's class, woken by WM_APP + 0x4C per call (the
// contract is in Win32Contracts.cpp).

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/UiThread.h"

namespace
{

TEST(Win32UiThreadTest, APostWakesTheMessageOnlyWindowOfThePluginsClass)
{
  bool ran = false;
  ASSERT_TRUE(platform::UiThread().PostToUiThread([&] { ran = true; }));
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"LyranexusWebViewFile", nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, window, L"LyranexusWebViewFile", nullptr), nullptr) << "one window";
  EXPECT_EQ(GetWindowTextLengthW(window), 0);
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());

  // The one message waiting for the window is the wake-up; dispatching it runs the call.
  MSG waiting{};
  ASSERT_TRUE(PeekMessageW(&waiting, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(waiting.message, static_cast<UINT>(WM_APP + 0x4C));
  EXPECT_EQ(waiting.wParam, 0u);
  EXPECT_EQ(waiting.lParam, 0);
  EXPECT_FALSE(ran);
  DispatchMessageW(&waiting);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(PeekMessageW(&waiting, window, 0, 0, PM_NOREMOVE));
}

} // namespace
