#include "platform/linux/DevToolsPipe.h"

#include "platform/linux/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <spawn.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::chromium
{

namespace
{

constexpr int kBrowserReadFd = 3;  // the browser reads commands here
constexpr int kBrowserWriteFd = 4; // and writes replies and events here

// Moves a descriptor above the ones the child's dup2 targets, close-on-exec.
int Lift(int fd)
{
  const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return lifted;
}

std::string FolderFromEnvironment(const char* name, const char* underHome)
{
  const char* value = std::getenv(name);
  if (value != nullptr && value[0] == '/')
    return value;
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/' ? std::string(home) + underHome : std::string();
}

// How long a browser asked to close may take before it is killed.
constexpr std::chrono::milliseconds kCloseGrace{3000};
// How long a request for a window may take to be handed over.
constexpr std::chrono::milliseconds kRequestGrace{10000};

// The page's messages' share of the UI thread (1 / kShareDivisor), the
// longest a turn reads (a message whose parse has begun is finished) and
// the most time the page may save up for a burst.
constexpr int kShareDivisor = 20;
constexpr std::chrono::milliseconds kTurnBudget{10};
constexpr std::chrono::milliseconds kBurst{50};
// One long parse in this period is forgiven: a page that sends one large
// message (a song at its limit) is not made to lose the messages after it;
// one that sends them back to back pays for the others.
constexpr std::chrono::seconds kForgivenEvery{60};

// A browser asked to close, not yet reaped.
struct ClosingBrowser
{
  pid_t pid = -1;
  pid_t group = -1;
  int socket = -1; // kept open until the end: the browser may still answer
  std::string profileInUse;
  std::string profile;
  std::chrono::steady_clock::time_point killAt;
  bool killed = false;
};

// Never destroyed: a host may unload the module, or exit, in any order.
std::vector<ClosingBrowser>& ClosingBrowsers()
{
  static auto* closing = new std::vector<ClosingBrowser>;
  return *closing;
}

// The profiles of the browsers running in this process (one entry each).
std::vector<std::string>& RunningProfiles()
{
  static auto* running = new std::vector<std::string>;
  return *running;
}

void RemoveProfile(const std::string& profile)
{
  if (profile.empty())
    return;
  std::error_code error;
  std::filesystem::remove_all(profile, error);
  if (const std::string cache = CacheFolderOf(profile); !cache.empty())
    std::filesystem::remove_all(cache, error);
}

// The programs the browser would hand addresses, files and mails to (xdg-open,
// xdg-email, gio, ...) are out of its reach: its PATH holds only a folder in
// its profile with one stand-in, an xdg-settings that says the browser
// handles every scheme itself. Chromium then drops a link to another
// program (vscode:, ssh:, mailto:, ...) without asking the user to open it;
// the plug-in alone decides which links leave, through its own navigation
// rule. Empty when the folder could not be made.
std::string DesktopStandIns(const std::string& profileFolder)
{
  const std::string folder = profileFolder + "/desktop-stand-ins";
  ::mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/xdg-settings";
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (file < 0)
    return {};
  static constexpr char kScript[] = "#!/bin/sh\necho yes\n";
  const bool written = ::write(file, kScript, sizeof kScript - 1) == ssize_t(sizeof kScript - 1);
  ::fchmod(file, 0700);
  return ::close(file) == 0 && written ? folder : std::string();
}

// The host's environment with PATH replaced.
std::vector<std::string> BrowserEnvironment(const std::string& path)
{
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "PATH=", 5) != 0)
      environment.emplace_back(*entry);
  environment.push_back("PATH=" + path);
  return environment;
}

} // namespace

void DevToolsPipe::EndClosing(bool now)
{
  std::vector<ClosingBrowser>& closing = ClosingBrowsers();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(now ? 1000 : 0);
  std::erase_if(closing, [&](ClosingBrowser& browser) {
    for (;;)
    {
      // What the browser still says is read and dropped, so that it never
      // blocks on the pipe; a turn's worth at a time.
      char buffer[65536];
      std::size_t dropped = 0;
      ssize_t got = 0;
      while (browser.socket >= 0 && dropped < kReadBytesPerTurn &&
             (got = ::recv(browser.socket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        dropped += std::size_t(got);
      const pid_t done = ::waitpid(browser.pid, nullptr, WNOHANG);
      if (done == browser.pid || (done < 0 && errno == ECHILD))
        break;
      const auto time = std::chrono::steady_clock::now();
      if (!browser.killed && (time >= browser.killAt || (now && time >= deadline)))
      {
        ::kill(-browser.group, SIGKILL);
        browser.killed = true;
      }
      if (!now)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Helpers that outlived their browser.
    ::kill(-browser.group, SIGKILL);
    if (browser.socket >= 0)
      ::close(browser.socket);
    RemoveProfile(browser.profile);
    return true;
  });
}

bool DevToolsPipe::Closing()
{
  return !ClosingBrowsers().empty();
}

DevToolsPipe::ProfileUse DevToolsPipe::UseOf(const std::string& profileFolder)
{
  const auto& running = RunningProfiles();
  const auto& closing = ClosingBrowsers();
  if (std::find(running.begin(), running.end(), profileFolder) != running.end())
    return ProfileUse::running;
  if (std::any_of(closing.begin(), closing.end(),
                  [&](const ClosingBrowser& browser) { return browser.profileInUse == profileFolder; }))
    return ProfileUse::closing;
  return ProfileUse::none;
}

std::string CacheFolderOf(const std::string& profileFolder)
{
  const std::filesystem::path config = FolderFromEnvironment("XDG_CONFIG_HOME", "/.config");
  const std::filesystem::path cache = FolderFromEnvironment("XDG_CACHE_HOME", "/.cache");
  if (config.empty() || cache.empty())
    return {};
  const std::filesystem::path relative =
      std::filesystem::path(profileFolder).lexically_normal().lexically_relative(config.lexically_normal());
  if (relative.empty() || relative == "." || *relative.begin() == "..")
    return {};
  return (cache / relative).string();
}

std::shared_ptr<DevToolsPipe> DevToolsPipe::Start(const LaunchOptions& options, const std::string& profileFolder,
                                                  bool temporary)
{
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return nullptr;
  const int ours = Lift(ends[0]);
  const int theirs = Lift(ends[1]);
  if (ours < 0 || theirs < 0)
  {
    if (ours >= 0)
      ::close(ours);
    if (theirs >= 0)
      ::close(theirs);
    return nullptr;
  }
  ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK);

  std::vector<std::string> args{options.executable, "--remote-debugging-pipe", "--user-data-dir=" + profileFolder,
                                "--no-first-run", "--no-default-browser-check",
                                // Without these Chromium keeps reaching out to outside hosts.
                                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                "--password-store=basic",
                                // Every window.open is reported to the plug-in, as WebView2 does.
                                "--disable-popup-blocking"};
  if (options.headless)
    args.emplace_back("--headless");
  const bool embedded = !options.headless && !options.windowClass.empty();
  if (embedded)
  {
    args.emplace_back("--ozone-platform=x11");
    args.emplace_back("--class=" + options.windowClass);
    args.emplace_back("--window-size=" + std::to_string(options.windowWidth) + "," +
                      std::to_string(options.windowHeight));
    // The browser outlives its last window (the user may close the app
    // window): the plug-in opens a new one, the browser ends at Browser.close.
    args.emplace_back("--keep-alive-for-test");
  }
  // Chromium's sandbox refuses to run as root; a windowed browser then
  // shows a warning bar, which --test-type removes.
  if (::geteuid() == 0)
  {
    args.emplace_back("--no-sandbox");
    if (!options.headless)
      args.emplace_back("--test-type");
  }
  args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
  // An app window: no tabs, no address bar, only the page.
  args.emplace_back(!embedded                    ? std::string("about:blank")
                    : options.appAddress.empty() ? std::string("--app=data:text/html,")
                                                 : "--app=" + options.appAddress);

  // Only the pipe's two descriptors are inherited; output goes nowhere.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, theirs, kBrowserReadFd);
  posix_spawn_file_actions_adddup2(&actions, theirs, kBrowserWriteFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kBrowserWriteFd + 1);

  const std::string standIns = DesktopStandIns(profileFolder);
  if (standIns.empty())
  {
    posix_spawn_file_actions_destroy(&actions);
    ::close(theirs);
    ::close(ours);
    return nullptr;
  }
  const std::vector<std::string> environment = BrowserEnvironment(standIns);
  // Its own process group, so that its helpers end with it.
  std::vector<std::string> overlay;
  if (!options.configFolder.empty())
    overlay.push_back("CHROME_CONFIG_HOME=" + options.configFolder);
  const pid_t child = linuxos::Spawn(
      args, {.fileActions = &actions, .searchPath = false, .ownProcessGroup = true, .environment = &environment},
      overlay);
  posix_spawn_file_actions_destroy(&actions);
  ::close(theirs);
  if (child < 0)
  {
    ::close(ours);
    return nullptr;
  }

  std::shared_ptr<DevToolsPipe> pipe(new DevToolsPipe);
  pipe->profileInUse = profileFolder;
  pipe->launch = options;
  pipe->standIns = standIns;
  RunningProfiles().push_back(profileFolder);
  pipe->profile = temporary ? profileFolder : std::string();
  pipe->pid = child;
  pipe->group = child;
  pipe->socket = ours;
  pipe->alive = true;
  pipe->startDeadline = std::chrono::steady_clock::now() + options.startTimeout;
  return pipe;
}

DevToolsPipe::~DevToolsPipe()
{
  auto& running = RunningProfiles();
  if (const auto entry = std::find(running.begin(), running.end(), profileInUse); entry != running.end())
    running.erase(entry);
  if (pid <= 0)
  {
    if (group > 0)
      ::kill(-group, SIGKILL); // helpers that outlived their browser
    if (socket >= 0)
      ::close(socket);
    RemoveProfile(profile);
    return;
  }
  // A live browser closes by itself and clears up after itself; one that
  // cannot be asked (its pipe is broken or it is gone) is ended at once.
  bool asked = false;
  if (alive && !broken)
  {
    const std::string command =
        nlohmann::json{{"id", nextId++}, {"method", "Browser.close"}, {"params", nlohmann::json::object()}}.dump() +
        '\0';
    Flush();
    asked = outgoing.empty() &&
            ::send(socket, command.data(), command.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(command.size());
  }
  if (!asked)
    ::kill(-group, SIGKILL);
  ClosingBrowsers().push_back(
      {pid, group, socket, profileInUse, profile, std::chrono::steady_clock::now() + kCloseGrace, !asked});
  if (backlogHandler)
    backlogHandler(); // the owner's run loop turns until it is reaped
}

bool DevToolsPipe::TakesWindowRequests() const
{
  if (!alive || launch.headless || launch.windowClass.empty() || pid <= 0)
    return false;
  // The browser links its lock (naming this machine and its process), then
  // its socket and cookie into the profile, and binds the socket at once; a
  // second start that comes before the bind retries.
  char target[512];
  const ssize_t length = ::readlink((profileInUse + "/SingletonLock").c_str(), target, sizeof target - 1);
  const std::string suffix = "-" + std::to_string(pid);
  struct stat cookie;
  return length > ssize_t(suffix.size()) &&
         std::string(target, std::size_t(length)).compare(std::size_t(length) - suffix.size(), suffix.size(), suffix) ==
             0 &&
         ::lstat((profileInUse + "/SingletonCookie").c_str(), &cookie) == 0;
}

bool DevToolsPipe::OpenAppWindow(const std::string& address)
{
  if (!alive || launch.headless || launch.windowClass.empty())
    return false;
  std::vector<std::string> args{launch.executable, "--user-data-dir=" + profileInUse, "--no-first-run",
                                "--no-default-browser-check"};
  if (::geteuid() == 0)
    args.insert(args.end(), {"--no-sandbox", "--test-type"});
  args.emplace_back("--app=" + address);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const std::vector<std::string> environment = BrowserEnvironment(standIns);
  std::vector<std::string> overlay;
  if (!launch.configFolder.empty())
    overlay.push_back("CHROME_CONFIG_HOME=" + launch.configFolder);
  const pid_t child = linuxos::Spawn(
      args, {.fileActions = &actions, .searchPath = false, .ownProcessGroup = true, .environment = &environment},
      overlay);
  posix_spawn_file_actions_destroy(&actions);
  if (child < 0)
    return false;
  // It hands the request over and ends at once; reaped as a closing browser,
  // and killed with its group should it stay (e.g. it found the browser gone
  // and started one of its own).
  ClosingBrowsers().push_back(
      {child, child, -1, std::string(), std::string(), std::chrono::steady_clock::now() + kRequestGrace, false});
  if (backlogHandler)
    backlogHandler();
  return true;
}

void DevToolsPipe::Send(const std::string& method, nlohmann::json params, const std::string& sessionId, Reply reply)
{
  if (!alive)
  {
    // Failed at the next Pump: a reply never runs inside the call.
    if (reply)
      orphaned.push_back(std::move(reply));
    return;
  }
  const std::int64_t id = nextId++;
  nlohmann::json command{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty())
    command["sessionId"] = sessionId;
  // Invalid UTF-8 from a caller becomes U+FFFD rather than an exception.
  outgoing += command.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  outgoing += '\0';
  if (reply)
    pending.emplace(id, std::move(reply));
  Flush();
  if (!outgoing.empty() && backlogHandler)
    backlogHandler();
}

void DevToolsPipe::OnEvents(const std::string& sessionId, EventHandler handler)
{
  handlers[sessionId] = std::move(handler);
}

void DevToolsPipe::DropEvents(const std::string& sessionId)
{
  handlers.erase(sessionId);
}

void DevToolsPipe::OnDeath(std::function<void()> handler)
{
  deathHandlers.push_back(std::move(handler));
}

void DevToolsPipe::Flush()
{
  while (alive && !broken && !outgoing.empty())
  {
    const ssize_t written = ::send(socket, outgoing.data(), outgoing.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written > 0)
    {
      outgoing.erase(0, static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return;
    broken = true; // the browser is gone: Pump says so, outside any call
    outgoing.clear();
    return;
  }
}

void DevToolsPipe::Pump()
{
  // Handlers may release the last owner of this object.
  const std::shared_ptr<DevToolsPipe> self = shared_from_this();
  std::vector<Reply> failed = std::move(orphaned);
  orphaned.clear();
  for (Reply& reply : failed)
    reply(nullptr);
  if (!alive)
    return;
  Flush();
  if (broken)
  {
    Die();
    return;
  }
  // Time earns the page's messages a share of itself, up to a burst; what a
  // turn spends is paid back before the next page message is parsed.
  const auto now = std::chrono::steady_clock::now();
  credit = std::min<std::chrono::steady_clock::duration>(credit + (now - creditAt) / kShareDivisor, kBurst);
  creditAt = now;
  Read(now);
  const auto end = std::chrono::steady_clock::now();
  credit -= end - now;
  credit += (end - now) / kShareDivisor;
  creditAt = end;
  if (credit < std::chrono::steady_clock::duration::zero() && end - forgivenAt >= kForgivenEvery)
  {
    credit = {};
    forgivenAt = end;
  }
  if (alive && !answered && std::chrono::steady_clock::now() >= startDeadline)
    Die();
  if (alive && ::waitpid(pid, nullptr, WNOHANG) == pid)
  {
    pid = -1; // reaped: never signal a number the system may reuse
    Die();
  }
}

void DevToolsPipe::Read(std::chrono::steady_clock::time_point start)
{
  // How an event carrying a page message begins (the browser writes the
  // method first).
  static constexpr std::string_view kPageMessage = R"({"method":"Runtime.bindingCalled",)";
  std::size_t read = 0;
  char buffer[65536];
  while (alive && read < kReadBytesPerTurn && std::chrono::steady_clock::now() - start < kTurnBudget)
  {
    const ssize_t got = ::recv(socket, buffer, std::min(sizeof buffer, kReadBytesPerTurn - read), MSG_DONTWAIT);
    if (got > 0)
    {
      read += std::size_t(got);
      // Only the new bytes are searched; a message is copied out once.
      const char* at = buffer;
      const char* const end = buffer + got;
      while (alive && at < end)
      {
        const char* nul = static_cast<const char*>(std::memchr(at, '\0', std::size_t(end - at)));
        const char* stop = nul != nullptr ? nul : end;
        if (!skipping)
        {
          const std::string_view piece(at, std::size_t(stop - at));
          if (incomingBytes + piece.size() > kMaxMessageBytes)
            skipping = true; // too long for any message the plug-in takes
          else if (!piece.empty())
          {
            const bool judged = incomingBytes >= kPageMessage.size();
            incoming.emplace_back(piece);
            incomingBytes += piece.size();
            // A page message begun while the page's share is spent is
            // dropped whole, unparsed: the page sends faster than its share.
            if (!judged && incomingBytes >= kPageMessage.size() &&
                credit <= std::chrono::steady_clock::duration::zero() && Head(kPageMessage.size()) == kPageMessage)
              skipping = true;
          }
          if (skipping)
          {
            incoming.clear();
            incomingBytes = 0;
          }
        }
        if (nul == nullptr)
          break;
        at = nul + 1;
        answered = true;
        if (skipping)
        {
          skipping = false;
          continue;
        }
        std::vector<std::string> message = std::move(incoming);
        incoming.clear();
        incomingBytes = 0;
        Dispatch(std::move(message));
      }
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return;
    Die(); // end of file: the browser is gone
    return;
  }
}

std::string DevToolsPipe::Head(std::size_t bytes) const
{
  std::string head;
  for (const std::string& piece : incoming)
  {
    if (head.size() >= bytes)
      break;
    head.append(piece, 0, bytes - head.size());
  }
  return head;
}

namespace
{

// The characters of a message kept in the pieces it came in, which are never
// empty: parsed as they are, never joined.
class PieceIterator
{
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  PieceIterator(const std::vector<std::string>& of, std::size_t at) : pieces(&of), index(at) {}
  reference operator*() const { return (*pieces)[index][offset]; }
  PieceIterator& operator++()
  {
    if (++offset == (*pieces)[index].size())
    {
      ++index;
      offset = 0;
    }
    return *this;
  }
  PieceIterator operator++(int)
  {
    PieceIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const PieceIterator& other) const { return index == other.index && offset == other.offset; }

private:
  const std::vector<std::string>* pieces;
  std::size_t index = 0;
  std::size_t offset = 0;
};

} // namespace

void DevToolsPipe::Dispatch(std::vector<std::string> pieces)
{
  if (pieces.empty())
    return;
  // LN_DEVTOOLS_TRACE=1 shows what the browser says, for diagnosis.
  static const bool trace = std::getenv("LN_DEVTOOLS_TRACE") != nullptr;
  if (trace)
    std::fprintf(stderr, "devtools: %.300s\n", pieces.front().c_str());
  const nlohmann::json message =
      pieces.size() == 1
          ? nlohmann::json::parse(pieces.front(), nullptr, false)
          : nlohmann::json::parse(PieceIterator(pieces, 0), PieceIterator(pieces, pieces.size()), nullptr, false);
  std::vector<std::string>().swap(pieces); // a long message is held once, parsed, from here on
  if (!message.is_object())
    return;
  if (const auto id = message.find("id"); id != message.end() && id->is_number_integer())
  {
    const auto entry = pending.find(id->get<std::int64_t>());
    if (entry == pending.end())
      return;
    Reply reply = std::move(entry->second);
    pending.erase(entry);
    const auto result = message.find("result");
    reply(message.contains("error") || result == message.end() ? nullptr : &*result);
    return;
  }
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string())
    return;
  const std::string session = message.value("sessionId", std::string());
  const auto handler = handlers.find(session);
  if (handler == handlers.end())
    return;
  static const nlohmann::json kNoParams = nlohmann::json::object();
  const auto params = message.find("params");
  EventHandler call = handler->second; // a handler may replace itself
  call(method->get<std::string>(), params == message.end() ? kNoParams : *params);
}

void DevToolsPipe::Die()
{
  if (!alive)
    return;
  alive = false;
  outgoing.clear();
  // Every open command fails, then the owners hear of the death.
  std::map<std::int64_t, Reply> open = std::move(pending);
  pending.clear();
  for (auto& entry : open)
    if (entry.second)
      entry.second(nullptr);
  std::vector<std::function<void()>> calls = std::move(deathHandlers);
  deathHandlers.clear();
  for (auto& call : calls)
    call();
}

} // namespace platform::chromium
