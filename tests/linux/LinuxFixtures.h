#pragma once
// Real facilities for the Linux backends' tests: an environment variable set
// for one scope, a scratch folder (a HOME, or a folder of stand-in programs
// put first on PATH), and an X server under Xvfb on a free display.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace linuxtest
{

// Sets (or, with nullopt, unsets) a variable until the end of the scope.
class ScopedEnv
{
public:
  ScopedEnv(const char* variable, const std::optional<std::string>& value) : name(variable)
  {
    if (const char* old = std::getenv(variable))
      previous = old;
    if (value)
      ::setenv(variable, value->c_str(), 1);
    else
      ::unsetenv(variable);
  }
  ~ScopedEnv()
  {
    if (previous)
      ::setenv(name, previous->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name;
  std::optional<std::string> previous;
};

// A fresh folder, removed with its contents at the end of the scope.
class ScratchFolder
{
public:
  ScratchFolder()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "ln-linux-XXXXXX").string();
    path = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~ScratchFolder()
  {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  void Write(const std::string& relative, const std::string& text, bool executable = false) const
  {
    const std::filesystem::path file = std::filesystem::path(path) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
    if (executable)
      std::filesystem::permissions(file, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  }
  std::string Read(const std::string& relative) const
  {
    std::ifstream file(std::filesystem::path(path) / relative);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string path;
};

// Waits up to five seconds for `done`.
template <class Condition>
bool Eventually(Condition done)
{
  for (int i = 0; i < 500; ++i)
  {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Xvfb on the first free display (it picks and reports it through
// -displayfd), stopped and reaped with the object.
class VirtualDisplay
{
public:
  VirtualDisplay()
  {
    int ends[2];
    if (::pipe(ends) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    char* argv[] = {const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"),
                    const_cast<char*>("3"),         const_cast<char*>("-screen"),
                    const_cast<char*>("0"),         const_cast<char*>("1024x768x24"),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),
                    const_cast<char*>("-noreset"),  nullptr}; // no reset between the tests' clients
    if (posix_spawnp(&server, "Xvfb", &actions, nullptr, argv, environ) != 0)
      server = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string number;
    char c = 0;
    while (server > 0 && ::read(ends[0], &c, 1) == 1 && c != '\n')
      number += c;
    ::close(ends[0]);
    if (!number.empty())
      name = ":" + number;
  }
  ~VirtualDisplay()
  {
    if (server > 0)
    {
      ::kill(server, SIGTERM);
      int status = 0;
      ::waitpid(server, &status, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  std::string name; // ":N", empty when Xvfb could not start

private:
  pid_t server = -1;
};

// A suite on one X server: Xvfb starts before its first test, DISPLAY names
// it while the suite runs, and the server stops after the last test.
class XvfbSuite : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    display = std::make_unique<VirtualDisplay>();
    displayName = std::make_unique<ScopedEnv>("DISPLAY", display->name);
  }
  static void TearDownTestSuite()
  {
    displayName.reset();
    display.reset();
  }
  void SetUp() override { ASSERT_FALSE(display->name.empty()) << "Xvfb did not start"; }

  static inline std::unique_ptr<VirtualDisplay> display;
  static inline std::unique_ptr<ScopedEnv> displayName;
};

} // namespace linuxtest
