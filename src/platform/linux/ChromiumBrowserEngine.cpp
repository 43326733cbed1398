#include "platform/linux/ChromiumBrowserEngine.h"

#include "platform/linux/ChromiumEnvironment.h"
#include "platform/linux/ChromiumProtocol.h"
#include "platform/linux/LinuxFolders.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace platform::chromium
{

namespace
{

// The profile kept between sessions, under the plug-in's folder.
constexpr const char* kLastingProfile = "Chromium";
// How long a start waits for a closing browser of this process to let the
// lasting profile go (it is killed after its grace period anyway).
constexpr std::chrono::milliseconds kLastingProfileWait{4000};

// Whether a browser of another process holds the profile: its SingletonLock
// names a live process of this machine, or another machine (a shared home).
bool HeldByAnotherProcess(const std::filesystem::path& profile)
{
  // (A browser of this process is one too: its lock names the browser.)
  char target[512];
  const ssize_t length = ::readlink((profile / "SingletonLock").c_str(), target, sizeof target - 1);
  if (length <= 0)
    return false;
  const std::string holder(target, std::size_t(length));
  const std::size_t dash = holder.rfind('-');
  char host[256] = {};
  if (dash == std::string::npos || ::gethostname(host, sizeof host - 1) != 0 || holder.substr(0, dash) != host)
    return true;
  const pid_t pid = static_cast<pid_t>(std::strtol(holder.c_str() + dash + 1, nullptr, 10));
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Whether a browser may still use a fresh profile: one holds its lock. A
// profile without the lock may be one that a browser is just starting
// with, unless it is old.
bool ProfileInUse(const std::filesystem::path& profile)
{
  std::error_code error;
  if (std::filesystem::is_symlink(profile / "SingletonLock", error))
    return HeldByAnotherProcess(profile) || DevToolsPipe::UseOf(profile.string()) != DevToolsPipe::ProfileUse::none;
  const auto changed = std::filesystem::last_write_time(profile, error);
  return !error && std::filesystem::file_time_type::clock::now() - changed < std::chrono::minutes(10);
}

// Removes the fresh profiles (and their disk caches) that browsers of
// crashed or killed hosts left in the folder, once per folder and process.
void RemoveLeftProfiles(const std::filesystem::path& base)
{
  // Never destroyed: a host may call in after the module's statics are gone.
  static auto* swept = new std::set<std::string>;
  if (!swept->insert(base.string()).second)
    return;
  std::error_code error;
  const std::string cacheBase = CacheFolderOf(base.string());
  for (const std::filesystem::path& folder : {base, std::filesystem::path(cacheBase)})
  {
    if (folder.empty())
      continue;
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      if (entry.path().filename().string().rfind("chromium-", 0) == 0 && entry.is_directory(error) &&
          !entry.is_symlink(error))
        left.push_back(entry.path());
    for (const std::filesystem::path& found : left)
    {
      const std::filesystem::path profile = base / found.filename();
      if (folder == base ? ProfileInUse(profile) : std::filesystem::exists(profile, error))
        continue;
      std::filesystem::remove_all(found, error);
      if (folder == base)
        if (const std::string cache = CacheFolderOf(profile.string()); !cache.empty())
          std::filesystem::remove_all(cache, error);
    }
  }
}

} // namespace

ChromiumBrowserEngine::ChromiumBrowserEngine(LaunchOptions options) : launch(std::move(options)) {}

ChromiumBrowserEngine::~ChromiumBrowserEngine()
{
  // Browsers that outlive the engine no longer tell it of their end.
  for (const auto& pipe : LivePipes())
    pipe->OnBacklog(nullptr);
}

bool ChromiumBrowserEngine::CreateEnvironment(const std::string& userDataFolder,
                                              const BrowserEnvironmentOptions& /*options*/, EnvironmentCompletion done)
{
  return Start(userDataFolder, std::move(done), true);
}

bool ChromiumBrowserEngine::Start(const std::string& userDataFolder, EnvironmentCompletion done, bool mayWait)
{
  std::error_code error;
  std::filesystem::path base =
      userDataFolder.empty() ? std::filesystem::temp_directory_path(error) : std::filesystem::path(userDataFolder);
  if (userDataFolder.empty())
  {
    std::filesystem::create_directories(base, error);
  }
  else
  {
    // The plug-in's data folder, closed to other users (the browser's
    // profile inside names the running downloads).
    std::filesystem::create_directories(base.parent_path(), error);
    linuxos::MakeOwnFolder(base.string());
    // The browser this process runs for the folder, or starts, is shared.
    if (const auto found = shared.find(userDataFolder); found != shared.end())
      if (auto running = found->second.lock(); running && running->Pipe().Alive())
      {
        handing.emplace_back(std::move(running), std::move(done));
        Resync();
        return true;
      }
    for (const auto& start : starting)
      if (!start->finished && start->userDataFolder == userDataFolder)
      {
        start->done.push_back(std::move(done));
        return true;
      }
    if (mayWait && std::any_of(waiting.begin(), waiting.end(),
                               [&](const Waiting& start) { return start.userDataFolder == userDataFolder; }))
    {
      waiting.push_back({userDataFolder, std::move(done), std::chrono::steady_clock::now() + kLastingProfileWait});
      return true;
    }
    RemoveLeftProfiles(base);
  }
  // The lasting profile when no browser holds it; else a fresh one.
  std::string profile;
  if (!userDataFolder.empty())
  {
    const std::string lasting = (base / kLastingProfile).string();
    const DevToolsPipe::ProfileUse use = DevToolsPipe::UseOf(lasting);
    if (use == DevToolsPipe::ProfileUse::closing && mayWait)
    {
      waiting.push_back({userDataFolder, std::move(done), std::chrono::steady_clock::now() + kLastingProfileWait});
      Resync();
      return true;
    }
    if (use == DevToolsPipe::ProfileUse::none && !HeldByAnotherProcess(lasting) && linuxos::MakeOwnFolder(lasting))
      profile = lasting;
  }
  const bool temporary = profile.empty();
  if (temporary)
  {
    std::string pattern = (base / "chromium-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      return false;
    profile = pattern;
  }
  // The browser writes downloads into a staging folder, named by their id,
  // until they end (fresh profiles are left with their whole profile).
  static linuxos::LinuxFolders files;
  const std::string root = profile + "/downloads";
  if (!temporary)
    DownloadStaging::RemoveLeft(files, root);
  std::shared_ptr<DownloadStaging> downloads = DownloadStaging::Open(files, root);
  // Without one no download is written anywhere.
  const nlohmann::json downloadBehavior =
      downloads
          ? nlohmann::json{{"behavior", "allowAndName"}, {"downloadPath", downloads->Folder()}, {"eventsEnabled", true}}
          : nlohmann::json{{"behavior", "deny"}};

  // A windowed browser gets a class of its own, to be told from others,
  // and its first window a mark, to be told from the windows asked later.
  LaunchOptions options = launch;
  std::string firstMark;
  if (options.embedded && !options.headless)
  {
    options.windowClass = "LyranexusEditor-" + std::to_string(::getpid()) + "-" + std::to_string(++browserCount);
    firstMark = NewWindowMark();
    options.appAddress = MarkedAddress(firstMark);
  }
  // Its crash reports stay in its profile, out of the user's own Chromium folder.
  options.configFolder = profile;
  std::shared_ptr<DevToolsPipe> pipe = DevToolsPipe::Start(options, profile, temporary);
  if (!pipe)
  {
    if (temporary)
      std::filesystem::remove_all(profile, error);
    return false;
  }
  pipes.push_back(pipe);
  pipe->OnBacklog([this] { Resync(); });
  // The environment hears the browser's events from the start (the first
  // window's page is reported before the browser answers), but is handed
  // out only once the browser is up.
  auto browser = std::make_shared<ChromiumEnvironment>(pipe, std::move(downloads));
  browser->SetWindowClass(options.windowClass, firstMark);
  browser->Listen();
  auto start = std::make_shared<Starting>(Starting{std::move(browser), userDataFolder, {}, false});
  start->done.push_back(std::move(done));
  starting.push_back(start);
  // The first answers tell that the browser is up; until then the engine
  // holds it (a browser that dies or stays silent completes with null).
  SendAll(*pipe, {},
          {{"Browser.setDownloadBehavior", downloadBehavior},
           {"Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}}},
          [this, start](bool ok) {
            // From now on the instances (or nobody) own the browser.
            std::shared_ptr<ChromiumEnvironment> environment = std::move(start->environment);
            if (!ok)
              environment.reset();
            else
            {
              environments.push_back(environment);
              if (!start->userDataFolder.empty())
                shared[start->userDataFolder] = environment;
            }
            start->finished = true;
            const std::vector<EnvironmentCompletion> calls = std::move(start->done);
            start->done.clear();
            for (const EnvironmentCompletion& call : calls)
              if (call)
                call(environment);
          });
  Resync();
  return true;
}

std::vector<std::shared_ptr<DevToolsPipe>> ChromiumBrowserEngine::LivePipes() const
{
  std::vector<std::shared_ptr<DevToolsPipe>> live;
  for (const auto& weak : pipes)
    if (auto pipe = weak.lock())
      live.push_back(pipe);
  return live;
}

void ChromiumBrowserEngine::Poll(int timeoutMs)
{
  std::vector<std::shared_ptr<DevToolsPipe>> live = LivePipes();
  std::vector<pollfd> waits;
  for (const auto& pipe : live)
    if (pipe->Alive())
      waits.push_back({pipe->Descriptor(), static_cast<short>(POLLIN | (pipe->WantsWrite() ? POLLOUT : 0)), 0});
  if (!waits.empty())
    ::poll(waits.data(), waits.size(), timeoutMs);
  for (const auto& pipe : live)
    pipe->Pump();
  DevToolsPipe::EndClosing();
  // Starts that waited for the lasting profile, once it is free or the wait is over.
  std::vector<Waiting> due;
  std::erase_if(waiting, [&](Waiting& start) {
    const std::string lasting = (std::filesystem::path(start.userDataFolder) / kLastingProfile).string();
    if (DevToolsPipe::UseOf(lasting) == DevToolsPipe::ProfileUse::closing &&
        std::chrono::steady_clock::now() < start.until)
      return false;
    due.push_back(std::move(start));
    return true;
  });
  for (Waiting& start : due)
  {
    EnvironmentCompletion done = start.done;
    if (!Start(start.userDataFolder, std::move(start.done), false) && done)
      done(nullptr);
  }
  // As soon as a starting browser takes requests for windows, those of the
  // instances waiting for it beyond the first (whose window is the
  // browser's own) are asked for: they come while the browser starts.
  for (const auto& start : starting)
    if (!start->finished && !start->askedAhead && start->done.size() > 1 && start->environment &&
        start->environment->Windowed() && start->environment->Pipe().TakesWindowRequests())
    {
      start->askedAhead = true;
      start->environment->AskAhead(static_cast<int>(start->done.size()) - 1);
    }
  std::erase_if(starting, [](const std::shared_ptr<Starting>& start) { return start->finished; });
  const auto handed = std::move(handing);
  handing.clear();
  for (const auto& [environment, done] : handed)
    if (done)
      done(environment);
  for (const auto& weak : environments)
    if (auto environment = weak.lock())
      environment->EmbedWindows();
  live.clear();
  std::erase_if(pipes, [](const std::weak_ptr<DevToolsPipe>& weak) { return weak.expired(); });
  std::erase_if(environments, [](const std::weak_ptr<ChromiumEnvironment>& weak) { return weak.expired(); });
  std::erase_if(shared, [](const auto& entry) { return entry.second.expired(); });
  Resync();
}

std::vector<int> ChromiumBrowserEngine::Descriptors() const
{
  std::vector<int> descriptors;
  for (const auto& pipe : LivePipes())
    if (pipe->Alive())
      descriptors.push_back(pipe->Descriptor());
  for (const auto& weak : environments)
    if (auto environment = weak.lock())
      environment->AddDescriptors(descriptors);
  return descriptors;
}

bool ChromiumBrowserEngine::NeedsTimedTurns() const
{
  if (!starting.empty() || !waiting.empty() || !handing.empty() || DevToolsPipe::Closing())
    return true; // a start deadline and completion, or a browser to reap
  for (const auto& pipe : LivePipes())
    if (pipe->WantsWrite())
      return true;
  for (const auto& weak : environments)
    if (auto environment = weak.lock(); environment && environment->WindowsPending())
      return true;
  return false;
}

void ChromiumBrowserEngine::ServeOn(RunLoopLink link)
{
  runLoop = std::move(link);
  Resync();
}

void ChromiumBrowserEngine::Resync()
{
  if (!runLoop.watch || !runLoop.unwatch || !runLoop.wake)
    return;
  const std::vector<int> current = Descriptors();
  const std::set<int> wanted(current.begin(), current.end());
  for (auto it = watched.begin(); it != watched.end();)
  {
    if (wanted.count(*it) == 0)
    {
      runLoop.unwatch(*it);
      it = watched.erase(it);
    }
    else
      ++it;
  }
  for (const int descriptor : wanted)
    if (watched.insert(descriptor).second)
      runLoop.watch(descriptor);
  if (const bool due = NeedsTimedTurns(); due != timed)
  {
    timed = due;
    runLoop.wake(due);
  }
}

std::vector<pid_t> ChromiumBrowserEngine::ProcessGroups() const
{
  std::vector<pid_t> groups;
  for (const auto& pipe : LivePipes())
    groups.push_back(pipe->ProcessGroup());
  return groups;
}

std::shared_ptr<ChromiumBrowserCore> ChromiumBrowserEngine::LastBrowser() const
{
  for (auto it = environments.rbegin(); it != environments.rend(); ++it)
    if (auto environment = it->lock())
      if (auto browser = environment->NewestBrowser())
        return browser;
  return nullptr;
}

} // namespace platform::chromium
