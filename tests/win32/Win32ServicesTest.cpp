// The Win32 clock and folders against the system's own calls (their
// contracts are in Win32Contracts.cpp).

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include "platform/ClockService.h"
#include "platform/FolderService.h"
#include "platform/win32/WideText.h"

#include <string>
#include <vector>

namespace
{

TEST(Win32ServicesTest, ClockIsTheSystemTickCount)
{
  // The service's reading must fall between two direct ones; testing for equality would fail
  // whenever the tick moved on between the calls.
  const ULONGLONG before = GetTickCount64();
  const std::uint64_t ticks = platform::Clock().TickCount();
  EXPECT_GE(ticks, before);
  EXPECT_LE(ticks, GetTickCount64());
}

// Gives an empty string on failure. The test first asserts that the service's paths are not empty,
// so two failures cannot pass as a match.
std::string ShellFolder(int csidl)
{
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
    return {};
  return platform::win32::Narrow(path);
}

TEST(Win32ServicesTest, AppDataAndDesktopFoldersComeFromTheShell)
{
  platform::FolderService& folders = platform::Folders();
  const std::string appData = folders.AppDataFolder();
  const std::string desktop = folders.DesktopFolder();
  ASSERT_FALSE(appData.empty());
  ASSERT_FALSE(desktop.empty());
  EXPECT_EQ(appData, ShellFolder(CSIDL_APPDATA));
  EXPECT_EQ(desktop, ShellFolder(CSIDL_DESKTOP));
  EXPECT_NE(appData.back(), '\\');
  EXPECT_TRUE(folders.FolderExists(appData));

  const std::string temp = folders.TempFolder();
  // back() needs a non-empty string, so this has to stop the test. Unlike the application data
  // folder, the temp folder ends in a backslash.
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(folders.FolderExists(temp));
}

TEST(Win32ServicesTest, WideTextRoundTripsAndReplacesMalformedInput)
{
  const std::string text = "Lyra \xC3\xA9 \xF0\x9F\x8E\xB5";
  EXPECT_EQ(platform::win32::Widen(text), L"Lyra \u00E9 \U0001F3B5");
  EXPECT_EQ(platform::win32::Narrow(platform::win32::Widen(text)), text);
  // 0xFF never occurs in UTF-8, so it alone becomes U+FFFD and its neighbours stay. The literal is
  // split because "\xFFb" would be read as one longer hex escape.
  EXPECT_EQ(platform::win32::Widen("a\xFF"
                                   "b"),
            L"a\uFFFDb");
  EXPECT_EQ(platform::win32::Widen(""), L"");
}

} // namespace
