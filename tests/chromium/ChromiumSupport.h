#pragma once
// What the tests on the real browser share: whether Chromium is here, a wait
// that pumps the engine, and a look at the processes a browser left behind.

#include "platform/linux/ChromiumBrowserEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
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
