#pragma once
// The browser engine on Linux: Debian's Chromium driven over its DevTools
// pipe, mapped onto the engine interface the way WebView2 behaves.
//
// One browser process per environment, and one environment per user data
// folder in the process: every instance asking while it runs shares it, the
// last one to let it go ends it. One page target per controller; windowed,
// each controller's page has an app window of its own. Its user data folder
// is the lasting profile "Chromium" under the folder the plug-in names, kept
// between sessions as WebView2 keeps its user data folder (Chromium lets one
// browser at a time use a profile). While a browser of another process
// holds it, the browser gets a fresh profile beside it, removed when it ends
// (and swept at a later start if its host crashed); a browser of this
// process still closing is waited for a moment first, so that a project
// reloaded at once keeps the page's data. Everything completes and is raised from Poll,
// which the owner's run loop calls on the UI thread (on Linux a host offers
// its run loop for descriptors; Descriptors() lists the ones to wait on).
//
// Without a run loop of its own, the engine is served by its owner's: Poll
// on a timer, or, through ServeOn, when its descriptors are ready and on a
// timer only while something is due that no descriptor announces.
//
// Embedded (LaunchOptions::embedded, needs an X display), the browser runs
// windowed and its app window is reparented into the controller's parent
// window, sized by the bounds and shown or hidden with the controller.
// Otherwise it is headless:
//
// What WebView2 does and a headless engine cannot:
// - The page is not placed inside the parent window: a headless browser has
//   no window. Bounds and zoom set the page's viewport; SetVisible(false)
//   reports failure.
// - Downloads report neither MIME type nor Content-Disposition (DevTools does
//   not give them): both are empty.
// - A new window the handler leaves unhandled is not opened either: the
//   engine has no window of its own to open it in. Every new window is held
//   before it loads anything and closed.
// - Default script dialogs cannot be shown: with no handler, a dialog is
//   dismissed.
// - No navigation is user-initiated: there is no user (windowed, a button or
//   key the user pressed in the page's window a moment before counts, once).
//
// And what the windowed browser does that WebView2 would not:
// - Its own script dialogs cannot be turned off over DevTools: they are
//   raised as ShownByBrowser, the user answers them in the browser.
// - An address it would hand to another program (vscode:, ssh:, mailto:, ...)
//   is raised as NavigationStarting and then dropped, allowed or not: the
//   browser reaches no desktop program (see DevToolsPipe).
// - Downloads never replace a file: one that took the chosen name meanwhile
//   makes the download take the next free "name (n).ext", its ResultFilePath.
// - Its own windows, tabs and DevTools (opened with its keys) are closed as
//   they arrive, before they load anything; DevTools stay while a page's
//   settings allow them. Without context menus or DevTools, a script in a
//   world of its own prevents the default of the right click and of the
//   tool keys; the keys the browser never lets a page prevent are held from
//   it on its window (see ChromiumWindow).
// - A top-level document it commits without a request the handlers saw (a
//   blob: or about: address a frame sent the page to, a page from the
//   history or a service worker) raises NavigationStarting then; refused,
//   the page's last address is loaded again at once.
// - A message's source, and a new window's, is the document's origin
//   ("https://host/"), or its address for an about: or data: document.
// - An app window closed anyway (a window manager's close) is replaced by a
//   new one from the same browser (which outlives its last window), its page
//   set up as before and loaded again at its last address.
// - ProcessFailed: the page's renderer dying (the session's
//   Inspector.targetCrashed) is `pageExited`, the browser's end
//   `browserExited`; DevTools reports no page that stopped answering.

#include "platform/BrowserEngine.h"
#include "platform/linux/DevToolsPipe.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::chromium
{

class ChromiumBrowserCore;
class ChromiumEnvironment;

class ChromiumBrowserEngine final : public BrowserEngine
{
public:
  explicit ChromiumBrowserEngine(LaunchOptions options = {});
  ~ChromiumBrowserEngine() override;
  ChromiumBrowserEngine(const ChromiumBrowserEngine&) = delete;
  ChromiumBrowserEngine& operator=(const ChromiumBrowserEngine&) = delete;

  // False when the browser cannot be started (e.g. Chromium is not installed).
  bool CreateEnvironment(const std::string& userDataFolder, const BrowserEnvironmentOptions& options,
                         EnvironmentCompletion done) override;

  // The run loop's turn: waits up to `timeoutMs` for any browser, then
  // writes, reads and raises what is due. Completions run only here.
  void Poll(int timeoutMs);
  // Descriptors of the live browsers, to wait on in a host's run loop.
  std::vector<int> Descriptors() const;
  // Process groups of the browsers started and not yet ended.
  std::vector<pid_t> ProcessGroups() const;
  // The browser of the newest controller still open, or null.
  std::shared_ptr<ChromiumBrowserCore> LastBrowser() const;

  // How a host's run loop serves the engine without a periodic poll:
  // `watch` and `unwatch` the descriptors whose readiness calls for Poll(0);
  // `wake(true)` asks for timed turns while something is due that no
  // descriptor announces (a browser starting, commands waiting to be
  // written, windows not yet found, browsers being ended), `wake(false)`
  // stops them. Each is told only of changes.
  struct RunLoopLink
  {
    std::function<void(int descriptor)> watch;
    std::function<void(int descriptor)> unwatch;
    std::function<void(bool timed)> wake;
  };
  void ServeOn(RunLoopLink link);

private:
  struct Starting
  {
    std::shared_ptr<ChromiumEnvironment> environment; // held by the engine until the browser is up
    std::string userDataFolder;
    std::vector<EnvironmentCompletion> done; // every instance that asked meanwhile
    bool finished = false;
    bool askedAhead = false; // for the windows of the instances that wait
  };
  // A start that waits for a browser of this process to end its hold on
  // the lasting profile.
  struct Waiting
  {
    std::string userDataFolder;
    EnvironmentCompletion done;
    std::chrono::steady_clock::time_point until;
  };
  bool Start(const std::string& userDataFolder, EnvironmentCompletion done, bool mayWait);
  std::vector<std::shared_ptr<DevToolsPipe>> LivePipes() const;
  bool NeedsTimedTurns() const;
  // Tells the run loop what changed since it was last told.
  void Resync();

  LaunchOptions launch;
  int browserCount = 0;
  std::vector<std::shared_ptr<Starting>> starting;
  std::vector<Waiting> waiting;
  std::vector<std::weak_ptr<DevToolsPipe>> pipes;
  std::vector<std::weak_ptr<ChromiumEnvironment>> environments;
  // The running browser of each user data folder, shared by every instance
  // of the process (the last to let it go ends it); and the instances
  // handed one, told at the next turn.
  std::map<std::string, std::weak_ptr<ChromiumEnvironment>> shared;
  std::vector<std::pair<std::shared_ptr<ChromiumEnvironment>, EnvironmentCompletion>> handing;
  RunLoopLink runLoop;
  std::set<int> watched;
  bool timed = false;
};

} // namespace platform::chromium
