#pragma once
// One Chromium browser process and its DevTools connection: the process is
// started without a shell (posix_spawn, in a process group of its own) with
// one end of a socket pair as its descriptors 3 and 4 (--remote-debugging-pipe)
// and nothing else inherited; commands and events are NUL-terminated JSON.
// Nothing here blocks: commands are queued and written as the socket takes
// them, and replies and events are read and dispatched by Pump, which the
// owner calls from its run loop. Destroying the object asks the browser to
// close (Browser.close, which lets it clear what it keeps outside its
// profile) and never waits for it: EndClosing reaps it on later turns, ends
// its whole process group, and kills what has not closed within a grace
// period.
//
// What the browser sends is read in one pass: each byte is looked at once,
// and a message longer than kMaxMessageBytes is dropped as it streams in
// (never kept whole nor parsed), the reading going on at the next message.
// A page's messages reach the plug-in through here, so the cap is the
// longest page message the plug-in takes with the event around it, no more.
//
// A page can send as fast as the browser writes, and Pump runs on the host's
// UI thread: it reads at most kReadBytesPerTurn and for a few milliseconds a
// turn (a message whose parse has begun is finished), and the page's
// messages get a twentieth of the thread's time here (the plug-in parses
// each once more, about as long): one that begins while that share is spent
// (by long messages' parses, or a flood) is dropped whole as it streams in,
// unparsed; one long parse in a while is forgiven. The browser's own replies
// and events are always read.

#include "platform/BrowserEngine.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::chromium
{

struct LaunchOptions
{
  std::string executable = "/usr/lib/chromium/chromium";
  bool headless = false;
  // Not headless: the engine names a window class per browser and embeds
  // its window in the controller's parent.
  bool embedded = false;
  // Windowed with this X11 class: one app window (--app) of the given
  // size, for the plug-in to find by its class and embed.
  std::string windowClass;
  // The address of that first window (an empty page without one).
  std::string appAddress;
  int windowWidth = 900;
  int windowHeight = 600;
  // Added after the plug-in's own switches (e.g. --host-resolver-rules).
  std::vector<std::string> extraArguments;
  // A browser that has not answered its first command by then is given up.
  std::chrono::milliseconds startTimeout{20000};
  // Where the browser keeps what it writes outside its profile (its crash
  // reports; CHROME_CONFIG_HOME); empty: the user's own Chromium folder.
  std::string configFolder;
};

// The folder where Chromium keeps a profile's disk cache: the profile's
// place under $XDG_CONFIG_HOME (else ~/.config) mirrored under
// $XDG_CACHE_HOME (else ~/.cache); empty for a profile elsewhere, whose
// cache stays inside it.
std::string CacheFolderOf(const std::string& profileFolder);

class DevToolsPipe : public std::enable_shared_from_this<DevToolsPipe>
{
public:
  // The longest page message escaped in its Runtime.bindingCalled event,
  // with the event's names and session.
  static constexpr std::size_t kMaxMessageBytes = kMaxWebMessageBytes + 65536;
  // The most one Pump reads.
  static constexpr std::size_t kReadBytesPerTurn = std::size_t(4) << 20;

  // The command's result, or null when it failed or the browser is gone.
  using Reply = std::function<void(const nlohmann::json* result)>;
  using EventHandler = std::function<void(const std::string& method, const nlohmann::json& params)>;

  // Starts the browser with `profileFolder` as its user data folder; null
  // when the process could not be started at all. A `temporary` profile is
  // removed once the browser has ended, its disk cache too.
  static std::shared_ptr<DevToolsPipe> Start(const LaunchOptions& options, const std::string& profileFolder,
                                             bool temporary = true);
  // Reaps the browsers whose pipes were destroyed and that have ended since,
  // killing those past their grace period (all of them with `now`, which
  // waits for them: module unload). Without waiting otherwise.
  static void EndClosing(bool now = false);
  // Whether browsers are still closing (EndClosing has work).
  static bool Closing();
  // Whether a browser of this process uses the profile: running, or
  // asked to close and not yet ended.
  enum class ProfileUse
  {
    none,
    running,
    closing
  };
  static ProfileUse UseOf(const std::string& profileFolder);
  ~DevToolsPipe();
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Queues a command for the browser ("" sessionId) or an attached target.
  void Send(const std::string& method, nlohmann::json params, const std::string& sessionId = {}, Reply reply = {});
  // Events of one session ("" for the browser's own), replacing any earlier handler.
  void OnEvents(const std::string& sessionId, EventHandler handler);
  void DropEvents(const std::string& sessionId);
  // Runs once when the browser dies, fails to start in time or closes the pipe.
  void OnDeath(std::function<void()> handler);
  // Windowed: asks the running browser for one more app window showing
  // `address` (as a second start with the same profile does, handing its
  // request to the running browser and ending). The window's page arrives
  // as a new target. False when the request could not be started.
  bool OpenAppWindow(const std::string& address);
  // Whether the browser already takes such requests (it holds its profile,
  // and its socket for them is made), which is before it answers on the pipe.
  bool TakesWindowRequests() const;
  // Runs when a command sent outside Pump could not be written at once
  // (the owner then has Pump called until it is).
  void OnBacklog(std::function<void()> handler) { backlogHandler = std::move(handler); }

  // Writes what the socket takes, reads what arrived (within the bounds
  // above) and dispatches it.
  void Pump();
  // Descriptor to wait on and whether writing is pending (for poll()).
  int Descriptor() const { return socket; }
  bool WantsWrite() const { return !outgoing.empty(); }
  bool Alive() const { return alive; }
  pid_t ProcessGroup() const { return group; }

private:
  DevToolsPipe() = default;
  void Flush();
  void Dispatch(std::vector<std::string> pieces);
  // The first bytes of the message being read.
  std::string Head(std::size_t bytes) const;
  void Read(std::chrono::steady_clock::time_point start);
  void Die();

  std::string profileInUse;
  LaunchOptions launch; // what the browser was started with
  std::string standIns; // its PATH
  std::string profile;  // removed at the end; empty for a profile that stays
  pid_t pid = -1;       // the browser, until reaped
  pid_t group = -1;     // its process group
  int socket = -1;
  bool alive = false;
  bool answered = false; // the browser has answered at least once
  bool broken = false;   // writing failed; the death is told by Pump
  std::chrono::steady_clock::time_point startDeadline;
  std::string outgoing;
  std::vector<std::string> incoming; // the message being read, up to its NUL, in the pieces it came in
  std::size_t incomingBytes = 0;
  bool skipping = false; // the message being read is over the cap: dropped
  // The UI-thread time the page's messages may still take (none when not
  // positive), as of `creditAt`.
  std::chrono::steady_clock::duration credit{};
  std::chrono::steady_clock::time_point creditAt{};
  std::chrono::steady_clock::time_point forgivenAt{}; // when a debt was last forgiven
  std::int64_t nextId = 1;
  std::map<std::int64_t, Reply> pending;
  std::vector<Reply> orphaned; // sent after the death, failed by Pump
  std::map<std::string, EventHandler> handlers;
  std::vector<std::function<void()>> deathHandlers;
  std::function<void()> backlogHandler;
};

} // namespace platform::chromium
