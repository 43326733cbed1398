// The Win32 window system on a real window manager (Wine with a display).

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/BrowserEngine.h"
#include "platform/WindowSystem.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32WindowSystem.h"
#include "win32/TestWindows.h"

#include <string>
#include <vector>

namespace
{

using platform::WindowHandle;

// A host's windows, made with user32 as a host makes them, and the top-level
// windows of the case, destroyed at its end.
class Win32WindowSystemTest : public ::testing::Test
{
protected:
  void TearDown() override
  {
    for (HWND w : topWindows)
      DestroyWindow(w);
  }
  WindowHandle MakeHostFrame(bool visible)
  {
    const HWND frame = win32test::MakeTopWindow(visible);
    if (frame != nullptr)
      topWindows.push_back(frame);
    return reinterpret_cast<WindowHandle>(frame);
  }

  platform::WindowSystem& windows = platform::Windows();
  std::vector<HWND> topWindows;
};

TEST_F(Win32WindowSystemTest, InstalledBackendIsTheWin32One)
{
  EXPECT_NE(dynamic_cast<platform::win32::Win32WindowSystem*>(&windows), nullptr);
  // Only a DLL records its own module.
  EXPECT_EQ(platform::win32::ThisModule(), nullptr);

  // No browser runtime can be had in this build: the call fails at once.
  bool completed = false;
  EXPECT_FALSE(platform::Browsers().CreateEnvironment("C:\\cache", {}, [&](auto) { completed = true; }));
  EXPECT_FALSE(completed);
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

TEST_F(Win32WindowSystemTest, DpiComesFromGetDpiForWindowWhenPresent)
{
  const WindowHandle w = MakeHostFrame(false);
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

// The plug-in's windows in Windows' terms: the class, its brush and cursor,
// the styles, and the messages its procedure answers or hands on.
TEST_F(Win32WindowSystemTest, EditorWindowsAreOfTheHostWindowClassAndAnswerItsMessages)
{
  const WindowHandle frame = MakeHostFrame(true);
  ASSERT_NE(frame, nullptr);
  int scaleChanges = 0;
  int destroyed = 0;
  platform::WindowCallbacks callbacks;
  callbacks.scaleChanged = [&] { ++scaleChanges; };
  callbacks.destroyed = [&] { ++destroyed; };
  const WindowHandle editor = windows.CreateEditorWindow(frame, 640, 360, nullptr, callbacks);
  const WindowHandle parking = windows.CreateParkingWindow(nullptr);
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(parking, nullptr);
  topWindows.push_back(reinterpret_cast<HWND>(parking));
  const HWND hwnd = reinterpret_cast<HWND>(editor);
  const HWND parked = reinterpret_cast<HWND>(parking);

  wchar_t name[64] = {};
  ASSERT_GT(GetClassNameW(hwnd, name, 64), 0);
  EXPECT_STREQ(name, L"LyranexusHostWndClass");
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"LyranexusHostWndClass", &wc));
  LOGBRUSH brush{};
  ASSERT_EQ(GetObjectW(wc.hbrBackground, sizeof(brush), &brush), static_cast<int>(sizeof(brush)));
  EXPECT_EQ(brush.lbStyle, static_cast<UINT>(BS_SOLID));
  EXPECT_EQ(brush.lbColor, RGB(241, 238, 230));
  EXPECT_EQ(wc.hCursor, LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
  EXPECT_EQ(wc.style, 0u);

  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) &
                (WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE | WS_POPUP),
            static_cast<DWORD>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(parked, GWL_STYLE)) & (WS_POPUP | WS_VISIBLE),
            static_cast<DWORD>(WS_POPUP));
  EXPECT_TRUE(GetWindowLongPtrW(parked, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

  // The browser covers the window: the background is never erased.
  EXPECT_EQ(SendMessageW(hwnd, WM_ERASEBKGND, 0, 0), 1);
  EXPECT_EQ(SendMessageW(hwnd, WM_DPICHANGED_AFTERPARENT, 0, 0), 0);
  EXPECT_EQ(scaleChanges, 1);

  // The key handed to the host is queued as the keyboard's would be.
  ASSERT_TRUE(windows.PassKeyToHost(editor, VK_SPACE, true));
  ASSERT_TRUE(windows.PassKeyToHost(editor, VK_SPACE, false));
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(VK_SPACE, MAPVK_VK_TO_VSC) & 0xFF) << 16;
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, hwnd, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(message.wParam, static_cast<WPARAM>(VK_SPACE));
  EXPECT_EQ(message.lParam, scan | 1);
  ASSERT_TRUE(PeekMessageW(&message, hwnd, WM_KEYUP, WM_KEYUP, PM_REMOVE));
  EXPECT_EQ(static_cast<DWORD>(message.lParam), static_cast<DWORD>(scan | 0xC0000001u));

  // The notice is the system's static text control, centred.
  const WindowHandle notice = windows.CreateNotice(editor, platform::Rect{0, 0, 400, 120},
                                                   "L'\xC3\xA9"
                                                   "diteur");
  ASSERT_NE(notice, nullptr);
  ASSERT_GT(GetClassNameW(reinterpret_cast<HWND>(notice), name, 64), 0);
  EXPECT_EQ(_wcsicmp(name, L"STATIC"), 0);
  EXPECT_TRUE(GetWindowLongPtrW(reinterpret_cast<HWND>(notice), GWL_STYLE) & SS_CENTER);
  wchar_t text[32] = {};
  GetWindowTextW(reinterpret_cast<HWND>(notice), text, 32);
  EXPECT_STREQ(text, L"L'\u00e9diteur");

  ASSERT_TRUE(windows.Destroy(editor));
  EXPECT_EQ(destroyed, 1);
}

// The host destroys its window with ours inside; the owner, told of it,
// destroys the window it knew of, which is already going.
TEST_F(Win32WindowSystemTest, DestroyingTheEditorsWindowWhileItsHostTakesItDownDoesNothing)
{
  const HWND frame = win32test::MakeTopWindow(false);
  ASSERT_NE(frame, nullptr);
  int destroyed = 0;
  bool destroyedAgain = true;
  WindowHandle editor = nullptr;
  platform::WindowCallbacks callbacks;
  callbacks.destroyed = [&] {
    ++destroyed;
    destroyedAgain = windows.Destroy(editor);
  };
  editor = windows.CreateEditorWindow(reinterpret_cast<WindowHandle>(frame), 640, 360, nullptr, callbacks);
  ASSERT_NE(editor, nullptr);

  ASSERT_TRUE(DestroyWindow(frame));
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(destroyedAgain) << "already going";
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(editor)));
}

} // namespace
