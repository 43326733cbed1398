// The Chromium engine on its own, beyond the engine's contract
// (ChromiumContracts.cpp): failures to start, the pipe's limits, the
// profiles and downloads it keeps or sweeps, and the browser's end.

#include "ChromiumSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using platform::chromium::ChromiumBrowserEngine;
using platform::chromium::LaunchOptions;

namespace
{

LaunchOptions Headless()
{
  LaunchOptions options;
  options.headless = true;
  // Nothing leaves the machine.
  options.extraArguments = {"--host-resolver-rules=MAP * ~NOTFOUND"};
  return options;
}

class ChromiumEngine : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SKIP_WITHOUT_CHROMIUM();
    folder = chromiumtest::FreshFolder("chromium-engine-test");
  }
  void TearDown() override
  {
    core.reset();
    controller.reset();
    environment.reset();
    engine.reset();
    std::error_code error;
    if (!folder.empty())
      std::filesystem::remove_all(folder, error);
  }

  void Turn() { engine->Poll(10); }
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
  {
    return chromiumtest::Until(
        done, [this] { Turn(); }, limit);
  }

  // A browser with one page, its scripts and handlers in place.
  void Open()
  {
    bool called = false;
    ASSERT_TRUE(engine->CreateEnvironment(folder, {}, [&](auto created) {
      called = true;
      environment = created;
    }));
    ASSERT_TRUE(Until([&] { return called; }));
    ASSERT_NE(environment, nullptr);
    called = false;
    ASSERT_TRUE(environment->CreateController(nullptr, [&](auto created) {
      called = true;
      controller = created;
    }));
    ASSERT_TRUE(Until([&] { return called; }));
    ASSERT_NE(controller, nullptr);
    core = controller->CoreWebView();
    ASSERT_NE(core, nullptr);
    core->AddNavigationCompleted([this](bool success) { completed.push_back(success); });
  }

  // Loads a page and waits until it has loaded.
  void Show(const std::string& html)
  {
    const std::size_t before = completed.size();
    ASSERT_TRUE(core->NavigateToString(html));
    ASSERT_TRUE(Until([&] { return completed.size() > before; }));
    ASSERT_TRUE(completed.back());
  }

  std::optional<std::string> Evaluate(const std::string& script)
  {
    bool called = false;
    std::optional<std::string> result;
    EXPECT_TRUE(core->ExecuteScript(script, [&](const std::optional<std::string>& json) {
      called = true;
      result = json;
    }));
    EXPECT_TRUE(Until([&] { return called; }));
    return result;
  }

  std::string folder;
  std::unique_ptr<ChromiumBrowserEngine> engine = std::make_unique<ChromiumBrowserEngine>(Headless());
  std::shared_ptr<platform::BrowserEnvironment> environment;
  std::shared_ptr<platform::BrowserController> controller;
  std::shared_ptr<platform::BrowserCore> core;
  std::vector<bool> completed;
};

} // namespace

TEST_F(ChromiumEngine, BrowserThatCannotStartOrNeverAnswersCompletesWithNothing)
{
  // A program that exits at once, and one that never speaks on the pipe:
  // neither leaves a process behind.
  bool called = false;
  for (const char* program : {"/bin/true", LN_CHROMIUM_TEST_DIR "/silent-browser.sh"})
  {
    SCOPED_TRACE(program);
    LaunchOptions options = Headless();
    options.executable = program;
    options.startTimeout = std::chrono::milliseconds(500);
    ChromiumBrowserEngine silent(options);
    called = false;
    bool madeNone = false;
    ASSERT_TRUE(silent.CreateEnvironment(folder, {}, [&](auto created) {
      called = true;
      madeNone = created == nullptr;
    }));
    EXPECT_FALSE(called); // never inside the call
    ASSERT_TRUE(chromiumtest::Until([&] { return called; }, [&] { silent.Poll(10); }, std::chrono::seconds(5)));
    EXPECT_TRUE(madeNone);
    silent.Poll(0);
    EXPECT_TRUE(silent.ProcessGroups().empty());
  }
}

// The browser fails the first command in a long reply, then answers it. A
// reply up to the cap is read and fails the command; a longer one (beyond the
// longest page message, a 100 MiB one too) is dropped, and the answer after
// it read intact. Either way the pipe reads it over many turns, never more
// than a turn's bound at once.
TEST_F(ChromiumEngine, MessagesOverTheCapAreDroppedAndLongOnesReadOverManyTurns)
{
  using platform::chromium::DevToolsPipe;
  const struct
  {
    std::size_t bytes;
    bool taken;
  } cases[] = {
      {DevToolsPipe::kMaxMessageBytes, true},
      {DevToolsPipe::kMaxMessageBytes + 1, false},
      {std::size_t(100) << 20, false},
      {std::size_t(130) << 20, false},
  };
  for (const auto& [bytes, taken] : cases)
  {
    SCOPED_TRACE(bytes);
    LaunchOptions options = Headless();
    options.executable = LN_CHROMIUM_TEST_DIR "/oversized-message-browser.py";
    options.extraArguments.push_back("--long-reply-bytes=" + std::to_string(bytes));
    ChromiumBrowserEngine talkative(options);
    bool called = false;
    std::shared_ptr<platform::BrowserEnvironment> created;
    ASSERT_TRUE(talkative.CreateEnvironment(folder + "/" + std::to_string(bytes), {}, [&](auto made) {
      called = true;
      created = made;
    }));
    std::size_t turns = 0;
    ASSERT_TRUE(chromiumtest::Until([&] { return called; },
                                    [&] {
                                      talkative.Poll(10);
                                      ++turns;
                                    },
                                    std::chrono::seconds(60)));
    EXPECT_EQ(created == nullptr, taken) << (taken ? "the reply at the cap was dropped" : "the long reply was taken");
    EXPECT_GE(turns, bytes / DevToolsPipe::kReadBytesPerTurn);
  }
}

// The lasting profile's download folder holds a staging folder per browser,
// its files named by their id until they end. A start that takes the
// profile removes what a host that ended mid-download left there; a start
// that finds it held leaves the holder's running downloads alone.
TEST_F(ChromiumEngine, PartialDownloadsAHostLeftGoAtTheNextStartButNotARunningBrowsers)
{
  namespace fs = std::filesystem;
  const fs::path downloads = fs::path(folder) / "Chromium" / "downloads";
  fs::create_directories(downloads / "left");
  std::ofstream(downloads / "left" / "lock");
  std::ofstream(downloads / "left" / "0b6e3c1a") << "partial";
  Open();
  EXPECT_FALSE(fs::exists(downloads / "left"));

  std::vector<fs::path> staging;
  for (const auto& entry : fs::directory_iterator(downloads))
    staging.push_back(entry.path());
  ASSERT_EQ(staging.size(), 1u);
  std::ofstream(staging[0] / "5d1f7e2b") << "running";
  bool called = false;
  std::shared_ptr<platform::BrowserEnvironment> second;
  ASSERT_TRUE(engine->CreateEnvironment(folder, {}, [&](auto created) {
    called = true;
    second = created;
  }));
  ASSERT_TRUE(Until([&] { return called; }));
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(fs::exists(staging[0] / "5d1f7e2b"));
}

// The profile's folders name the running downloads: no other user may list
// them, whatever the host's umask, and ones an earlier version left open
// are closed.
TEST_F(ChromiumEngine, ItsFoldersAreClosedToOtherUsers)
{
  namespace fs = std::filesystem;
  const std::string root = folder;
  folder = root + "/WebViewCache";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const mode_t umask = ::umask(022);
  Open();
  ::umask(umask);
  for (const std::string& made : {folder, folder + "/Chromium", folder + "/Chromium/downloads"})
  {
    struct stat info
    {};
    ASSERT_EQ(::lstat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
  folder = root; // removed with the test
}

// The page's state is taken up to 32 MiB; its restore script (the base64 of
// the state and about 100 bytes more) reaches the page whole through the
// DevTools pipe, which drops a command over 100 MiB, and the browser goes on.
TEST_F(ChromiumEngine, TheRestoreScriptOfAStateAtTheCapRunsWhole)
{
  Open();
  Show("<script>function lnVstEtat(e){window.got=e.length;}</script>");
  const std::size_t encoded = (0x2000000 + 100 + 2) / 3 * 4;
  EXPECT_EQ(Evaluate("if(typeof lnVstEtat==='function'){lnVstEtat('" + std::string(encoded, 'A') + "');}"), "null");
  EXPECT_EQ(Evaluate("window.got"), std::to_string(encoded));
  EXPECT_EQ(Evaluate("1+1"), "2");
}

TEST_F(ChromiumEngine, KilledBrowserIsReportedAndDestroyedOneLeavesNoProcess)
{
  Open();
  bool failed = false;
  core->AddProcessFailed([&](platform::BrowserProcessFailure) { failed = true; });
  Show("<p>x</p>");
  const std::vector<pid_t> groups = engine->ProcessGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_GT(chromiumtest::ProcessesInGroup(groups[0]), 1); // the browser and its helpers

  ::kill(groups[0], SIGKILL);
  ASSERT_TRUE(Until([&] { return failed; }));
  EXPECT_FALSE(core->ExecuteScript("1", {}));
  EXPECT_FALSE(core->NavigateToString("<p>"));

  core.reset();
  controller.reset();
  environment.reset();
  engine->Poll(0);
  EXPECT_TRUE(engine->ProcessGroups().empty());
  EXPECT_TRUE(chromiumtest::NoneLeft(groups[0], [this] { Turn(); }));
}

// Released, the browser is asked to close and never waited for: later turns
// reap it, and it leaves nothing behind but its lasting profile, in the
// temporary folder neither.
TEST_F(ChromiumEngine, ReleasedBrowserEndsItsProcessesAndProfile)
{
  const std::string temporary = chromiumtest::FreshFolder("chromium-tmpdir");
  const char* oldTemporary = std::getenv("TMPDIR");
  const std::string previous = oldTemporary != nullptr ? oldTemporary : "";
  ::setenv("TMPDIR", temporary.c_str(), 1);
  Open();
  if (oldTemporary != nullptr)
    ::setenv("TMPDIR", previous.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  Show("<p>x</p>");
  const std::vector<pid_t> groups = engine->ProcessGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_GT(chromiumtest::ProcessesInGroup(groups[0]), 0);
  EXPECT_TRUE(controller->Close());
  core.reset();
  controller.reset();
  environment.reset();
  EXPECT_GT(chromiumtest::ProcessesInGroup(groups[0]), 0) << "the release waited for the browser";
  EXPECT_TRUE(chromiumtest::NoneLeft(groups[0], [this] { Turn(); }));
  // Reaped too: no zombie browser is left to the host.
  ASSERT_TRUE(Until([&] {
    errno = 0;
    return ::waitpid(groups[0], nullptr, WNOHANG) == -1 && errno == ECHILD;
  }));
  // Only the lasting profile is left in its folder, and nothing of the
  // browser's own in the temporary folder.
  std::vector<std::string> profiles;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    profiles.push_back(entry.path().filename().string());
  EXPECT_EQ(profiles, std::vector<std::string>{"Chromium"});
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temporary))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
  std::error_code error;
  std::filesystem::remove_all(temporary, error);
}

// Hosts that crashed or were killed left their browsers' fresh profiles and
// the disk caches Chromium mirrors under the cache folder; the next start
// removes them, but never a profile a running browser holds or one a
// browser may just be starting with. A browser ended normally keeps the
// lasting profile and its cache, and writes nothing into the user's own
// Chromium folder.
// A lasting profile that a browser of another process holds is left to it:
// the browser runs on a fresh profile beside it, removed when it ends.
TEST_F(ChromiumEngine, AProfileHeldElsewhereLeavesTheBrowserAFreshOne)
{
  namespace fs = std::filesystem;
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  fs::create_directories(fs::path(folder) / "Chromium");
  fs::create_symlink(std::string(host) + "-" + std::to_string(::getppid()),
                     fs::path(folder) / "Chromium" / "SingletonLock");
  Open();
  Show("<p>x</p>");
  std::vector<std::string> profiles;
  for (const auto& entry : fs::directory_iterator(folder))
    profiles.push_back(entry.path().filename().string());
  std::sort(profiles.begin(), profiles.end());
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0], "Chromium");
  EXPECT_EQ(profiles[1].rfind("chromium-", 0), 0u);
  core.reset();
  controller.reset();
  environment.reset();
  ASSERT_TRUE(Until([&] { return !platform::chromium::DevToolsPipe::Closing(); }));
  EXPECT_FALSE(fs::exists(fs::path(folder) / profiles[1]));
  EXPECT_TRUE(fs::is_symlink(fs::path(folder) / "Chromium" / "SingletonLock")) << "the other's lock is left alone";
}

TEST_F(ChromiumEngine, WhatEndedBrowsersLeftGoesAndNothingReachesTheUsersChromiumFolder)
{
  namespace fs = std::filesystem;
  const std::string scratch = chromiumtest::FreshFolder("chromium-user-folders");
  const fs::path config = scratch + "/config";
  const fs::path cache = scratch + "/cache";
  const fs::path base = config / "LyranexusVST" / "WebViewCache";
  const fs::path cachedBase = cache / "LyranexusVST" / "WebViewCache";
  struct Variable
  {
    const char* name;
    std::string value;
    std::optional<std::string> old;
  } variables[] = {{"XDG_CONFIG_HOME", config.string(), {}},
                   {"XDG_CACHE_HOME", cache.string(), {}},
                   {"HOME", scratch + "/home", {}}};
  for (Variable& variable : variables)
  {
    if (const char* old = std::getenv(variable.name))
      variable.old = old;
    ::setenv(variable.name, variable.value.c_str(), 1);
  }
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  for (const char* name : {"chromium-dead01", "chromium-live01", "chromium-old001", "chromium-new001"})
  {
    fs::create_directories(base / name / "Default");
    fs::create_directories(cachedBase / name / "Cache");
  }
  fs::create_directories(cachedBase / "chromium-gone01" / "Cache"); // its profile is already gone
  fs::create_symlink(std::string(host) + "-999999999", base / "chromium-dead01" / "SingletonLock");
  fs::create_symlink(std::string(host) + "-" + std::to_string(::getpid()), base / "chromium-live01" / "SingletonLock");
  fs::last_write_time(base / "chromium-old001", fs::file_time_type::clock::now() - std::chrono::hours(1));
  folder = base.string();

  Open();
  EXPECT_FALSE(fs::exists(base / "chromium-dead01"));
  EXPECT_FALSE(fs::exists(cachedBase / "chromium-dead01"));
  EXPECT_FALSE(fs::exists(base / "chromium-old001"));
  EXPECT_FALSE(fs::exists(cachedBase / "chromium-old001"));
  EXPECT_FALSE(fs::exists(cachedBase / "chromium-gone01"));
  EXPECT_TRUE(fs::exists(base / "chromium-live01"));
  EXPECT_TRUE(fs::exists(cachedBase / "chromium-live01"));
  EXPECT_TRUE(fs::exists(base / "chromium-new001"));

  Show("<p>cached</p>");
  core.reset();
  controller.reset();
  environment.reset();
  ASSERT_TRUE(Until([&] { return !platform::chromium::DevToolsPipe::Closing(); }));
  // Only what the test made is left: the browser's profile and its cache went.
  std::vector<std::string> left;
  for (const fs::path& folderLeft : {base, cachedBase})
    for (const auto& entry : fs::directory_iterator(folderLeft))
      left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Chromium", "Chromium", "chromium-live01", "chromium-live01",
                                            "chromium-new001", "chromium-new001"}));
  EXPECT_FALSE(fs::exists(scratch + "/home/.config/chromium"));
  EXPECT_FALSE(fs::exists(config / "chromium"));

  for (const Variable& variable : variables)
  {
    if (variable.old)
      ::setenv(variable.name, variable.old->c_str(), 1);
    else
      ::unsetenv(variable.name);
  }
  std::error_code error;
  fs::remove_all(scratch, error);
}
