#pragma once
// What the tests on the real browser share: whether Chromium is here, the
// X server and a HOME for a host, a wait that pumps the engine, and a look at
// the processes a browser left behind.

#include "platform/linux/ChromiumBrowserEngine.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace chromiumtest
{

inline const char* kChromium = "/usr/lib/chromium/chromium";

inline bool ChromiumInstalled()
{
  return ::access(kChromium, X_OK) == 0;
}

#define SKIP_WITHOUT_CHROMIUM()                                                                                        \
  do                                                                                                                   \
  {                                                                                                                    \
    if (!chromiumtest::ChromiumInstalled())                                                                            \
      GTEST_SKIP() << "Chromium is not installed (" << chromiumtest::kChromium << "); scripts/setup installs it";      \
  } while (false)

// A new empty folder of its own under the test's temporary folder (tests
// run in parallel processes).
inline std::string FreshFolder(const std::string& name)
{
  std::string pattern = ::testing::TempDir() + name + "-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// For a fixture's SetUp, after the display's: false when the display has
// failed the test or the test is skipped for want of Chromium.
inline bool ChromiumCanRun()
{
  if (::testing::Test::HasFatalFailure())
    return false;
  [] { SKIP_WITHOUT_CHROMIUM(); }();
  return !::testing::Test::IsSkipped();
}

// Connects to the test's X server (the fixture disconnects) and finds its
// screen's root window; false, the test failed, when the server refuses.
inline bool ConnectToDisplay(xcb_connection_t*& connection, xcb_window_t& root)
{
  connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0)
  {
    ADD_FAILURE() << "the X server refused the connection";
    return false;
  }
  root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  return true;
}

// A new HOME for a host whose start address is a closed port on this
// machine, so that the connection page shows without a network; empty when
// it cannot be made.
inline std::string HomeWithAClosedStartAddress(const std::string& name)
{
  const std::string home = FreshFolder(name);
  if (home.empty())
    return home;
  std::filesystem::create_directories(home + "/.config/LyranexusVST");
  std::ofstream(home + "/.config/LyranexusVST/adresse.txt") << "https://127.0.0.1:9/\n";
  return home;
}

// Runs `turn` (one pass of a run loop) until `done` holds or the time is up.
inline bool Until(const std::function<bool()>& done, const std::function<void()>& turn,
                  std::chrono::milliseconds limit = std::chrono::seconds(20))
{
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done())
  {
    if (std::chrono::steady_clock::now() >= until)
      return false;
    turn();
  }
  return true;
}

// Processes still running in a process group (zombies waiting for their
// reaper do not count: they run nothing).
inline int ProcessesInGroup(pid_t group)
{
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr)
    return -1;
  while (dirent* entry = ::readdir(proc))
  {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line))
      continue;
    // pid (comm) state ppid pgrp ...: the name may hold spaces.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && state != "Z")
      ++count;
  }
  ::closedir(proc);
  return count;
}

// True once no process of the group runs (a killed group takes a moment;
// a closing browser is reaped by the engine's turns, `turn`).
inline bool NoneLeft(
    pid_t group, const std::function<void()>& turn = [] { ::usleep(10000); },
    std::chrono::milliseconds limit = std::chrono::seconds(5))
{
  return Until([group] { return ProcessesInGroup(group) == 0; }, turn, limit);
}

} // namespace chromiumtest
