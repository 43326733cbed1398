// The Win32 thread timers, clock, folders and input state on a real system.

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include "platform/ClockService.h"
#include "platform/FolderService.h"
#include "platform/InputService.h"
#include "platform/TimerService.h"
#include "platform/win32/WideText.h"
#include "win32/MessageLoop.h"

#include <string>
#include <vector>

namespace
{

std::vector<std::uint64_t> tickTimes;
platform::TimerId lastTimer = 0;

void RecordTick(platform::TimerId id)
{
  lastTimer = id;
  tickTimes.push_back(platform::Clock().TickCount());
  // Stopping from inside the callback is allowed.
  if (tickTimes.size() == 4)
    platform::Timers().KillThreadTimer(id);
}

TEST(Win32ServicesTest, ThreadTimerTicksFromTheMessageLoopUntilKilled)
{
  tickTimes.clear();
  const platform::TimerId id = platform::Timers().SetThreadTimer(50, &RecordTick);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(tickTimes.empty()) << "no tick before the loop runs";

  ASSERT_TRUE(win32test::RunMessageLoopUntil([] { return tickTimes.size() >= 4; }));
  EXPECT_EQ(lastTimer, id);
  for (std::size_t i = 1; i < tickTimes.size(); ++i)
    EXPECT_GE(tickTimes[i] - tickTimes[i - 1], 30u) << "ticks follow the 50 ms period, not the loop";

  // Killed inside its fourth tick: no more ticks, and a second kill fails.
  win32test::RunMessageLoopFor(200);
  EXPECT_EQ(tickTimes.size(), 4u);
  EXPECT_FALSE(platform::Timers().KillThreadTimer(id));
  EXPECT_EQ(platform::Timers().SetThreadTimer(50, nullptr), 0u);
}

TEST(Win32ServicesTest, ClockIsTheSystemTickCount)
{
  const ULONGLONG before = GetTickCount64();
  const std::uint64_t ticks = platform::Clock().TickCount();
  EXPECT_GE(ticks, before);
  EXPECT_LE(ticks, GetTickCount64());
}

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
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(folders.FolderExists(temp));
}

TEST(Win32ServicesTest, FoldersWithNonAsciiNamesGoThroughWidePaths)
{
  platform::FolderService& folders = platform::Folders();
  const std::string folder = folders.TempFolder() + "LyraNexus-\xC3\xA9t\xC3\xA9-\xE6\xB5\x8B";
  RemoveDirectoryW(platform::win32::Widen(folder).c_str());

  EXPECT_FALSE(folders.PathExists(folder));
  ASSERT_TRUE(folders.CreateFolder(folder));
  EXPECT_FALSE(folders.CreateFolder(folder)) << "an existing folder is a failure";
  EXPECT_TRUE(folders.FolderExists(folder));
  // The system sees the same name, not a code-page rendering of it.
  EXPECT_NE(GetFileAttributesW(platform::win32::Widen(folder).c_str()), INVALID_FILE_ATTRIBUTES);

  const std::string file = folder + "\\f.txt";
  HANDLE h = CreateFileW(platform::win32::Widen(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(folders.PathExists(file));
  EXPECT_FALSE(folders.FolderExists(file));

  DeleteFileW(platform::win32::Widen(file).c_str());
  RemoveDirectoryW(platform::win32::Widen(folder).c_str());
  EXPECT_FALSE(folders.PathExists(folder));
}

TEST(Win32ServicesTest, WideTextRoundTripsAndReplacesMalformedInput)
{
  const std::string text = "Lyra \xC3\xA9 \xF0\x9F\x8E\xB5";
  EXPECT_EQ(platform::win32::Widen(text), L"Lyra \u00E9 \U0001F3B5");
  EXPECT_EQ(platform::win32::Narrow(platform::win32::Widen(text)), text);
  EXPECT_EQ(platform::win32::Widen("a\xFF"
                                   "b"),
            L"a\uFFFDb");
  EXPECT_EQ(platform::win32::Widen(""), L"");
}

TEST(Win32ServicesTest, KeyboardLayoutMapsKeysAndCharacters)
{
  platform::InputService& input = platform::Input();
  EXPECT_EQ(input.ScanCodeForKey(VK_SPACE), 0x39u);
  const std::int16_t a = input.KeyForCharacter('a');
  EXPECT_EQ(a & 0xFF, 'A');
  const std::int16_t upper = input.KeyForCharacter('A');
  EXPECT_EQ(upper & 0xFF, 'A');
  EXPECT_NE(upper & 0x100, 0) << "shift";
  platform::Point cursor;
  EXPECT_TRUE(input.CursorPos(cursor));
}

} // namespace
