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
// - An app window closed anyway (a window manager's close) is replaced by a
//   new one from the same browser (which outlives its last window), its page
//   set up as before and loaded again at its last address.

#include "platform/BrowserEngine.h"
#include "platform/linux/ChromiumWindow.h"
#include "platform/linux/DevToolsPipe.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform::chromium
{

class ChromiumEnvironment;

class ChromiumBrowserCore final : public BrowserCore, public std::enable_shared_from_this<ChromiumBrowserCore>
{
public:
  ChromiumBrowserCore(std::shared_ptr<ChromiumEnvironment> environment, std::string targetId, std::string sessionId);
  ~ChromiumBrowserCore() override;

  bool ApplySettings(const BrowserSettings& settings) override;
  bool AddScriptToExecuteOnDocumentCreated(const std::string& script) override;
  bool ExecuteScript(const std::string& script, ScriptCompletion done) override;
  bool NavigateToString(const std::string& html) override;
  std::optional<BrowserEventToken> AddWebMessageReceived(MessageHandler handler) override;
  std::optional<BrowserEventToken> AddNavigationStarting(NavigationStartingHandler handler) override;
  std::optional<BrowserEventToken> AddNavigationCompleted(NavigationCompletedHandler handler) override;
  std::optional<BrowserEventToken> AddNewWindowRequested(NewWindowHandler handler) override;
  std::optional<BrowserEventToken> AddScriptDialogOpening(ScriptDialogHandler handler) override;
  std::optional<BrowserEventToken> AddDownloadStarting(DownloadStartingHandler handler) override;
  std::optional<BrowserEventToken> AddProcessFailed(ProcessFailedHandler handler) override;

  // The page as a PNG image (base64 decoded); empty when it could not be had.
  void CaptureScreenshot(std::function<void(std::vector<std::uint8_t> png)> done);
  // The viewport in CSS pixels and the device scale (from the controller).
  void SetViewport(const Rect& bounds, double zoom);
  bool SetBackground(const BrowserColor& color);
  // Windowed: the page laid out on the window's size (physical pixels) at
  // the screen's scale and the zoom, and drawn zoomed to fill the window.
  void SetPageZoom(const Rect& bounds, double screenScale, double zoom);
  void Close();
  bool Closed() const { return closed; }
  const std::string& TargetId() const { return target; }
  const std::string& SessionId() const { return session; }
  // Windowed: the window the page is shown in.
  void SetWindow(std::weak_ptr<ChromiumWindow> shownIn) { window = std::move(shownIn); }

  // The page's target went while the browser lives on (the user closed the
  // app window): windowed, a new app window is asked for and the page goes
  // on in it; else it counts as a stopped browser.
  void OnTargetLost();
  // The new window's page (`sessionId` attached and waiting): set up as the
  // first was, then loaded with the address the page last had.
  void Reopen(const std::string& targetId, const std::string& sessionId);

  // Events of this page's session, and the environment's browser-level ones.
  void OnEvent(const std::string& method, const nlohmann::json& params);
  void OnDownloadWillBegin(const nlohmann::json& params);
  void OnDownloadProgress(const nlohmann::json& params);
  void OnProcessFailed();

private:
  template <class Handler>
  std::optional<BrowserEventToken> Add(std::map<BrowserEventToken, Handler>& table, Handler handler);
  void OnRequestPaused(const nlohmann::json& params);
  void OnDialogOpening(const nlohmann::json& params);
  void Send(const std::string& method, nlohmann::json params, DevToolsPipe::Reply reply = {});
  // Sent to the page's session again after a reopen, in order.
  void SendKept(const std::string& method, nlohmann::json params);

  std::shared_ptr<ChromiumEnvironment> environment;
  std::weak_ptr<ChromiumWindow> window;
  std::vector<std::pair<std::string, nlohmann::json>> kept; // settings and scripts, replayed on a reopen
  std::string pageAddress;                                  // the page's last committed address
  std::string target;
  std::string session;
  bool closed = false;
  bool webMessages = true;
  bool lastCommitFailed = false;
  nlohmann::json zoomApplied;         // the last page zoom override sent, null for none
  std::string ownNavigation;          // the data: address of the last NavigateToString
  std::set<std::string> pageContexts; // script contexts of the page's own document
  BrowserEventToken nextToken = 1;
  std::map<BrowserEventToken, MessageHandler> messageHandlers;
  std::map<BrowserEventToken, NavigationStartingHandler> startingHandlers;
  std::map<BrowserEventToken, NavigationCompletedHandler> completedHandlers;
  std::map<BrowserEventToken, NewWindowHandler> newWindowHandlers;
  std::map<BrowserEventToken, ScriptDialogHandler> dialogHandlers;
  std::map<BrowserEventToken, DownloadStartingHandler> downloadHandlers;
  std::map<BrowserEventToken, ProcessFailedHandler> failedHandlers;
  std::map<std::string, std::shared_ptr<class ChromiumDownload>> downloads; // by guid
};

class ChromiumController final : public BrowserController
{
public:
  explicit ChromiumController(std::shared_ptr<ChromiumBrowserCore> browser,
                              std::shared_ptr<ChromiumWindow> embedded = nullptr)
      : core(std::move(browser)), window(std::move(embedded))
  {
  }
  ~ChromiumController() override;
  std::shared_ptr<BrowserCore> CoreWebView() override { return core; }
  bool SetVisible(bool visible) override;
  bool SetBounds(const Rect& bounds) override;
  bool SetBoundsAndZoomFactor(const Rect& bounds, double zoom) override;
  bool SetDefaultBackgroundColor(const BrowserColor& color) override;
  bool Close() override;

  // The browser's X11 window, 0 while headless or not yet found.
  std::uint32_t Window() const { return window ? window->Window() : 0; }

private:
  void Fit(const Rect& bounds);

  std::shared_ptr<ChromiumBrowserCore> core;
  std::shared_ptr<ChromiumWindow> window; // embedded only
  double zoomFactor = 1.0;
};

class ChromiumEnvironment final : public BrowserEnvironment, public std::enable_shared_from_this<ChromiumEnvironment>
{
public:
  ChromiumEnvironment(std::shared_ptr<DevToolsPipe> pipe, std::string downloadFolder);
  bool CreateController(WindowHandle parentWindow, ControllerCompletion done) override;

  DevToolsPipe& Pipe() { return *pipe; }
  const std::string& DownloadFolder() const { return downloads; }
  void Forget(const std::string& targetId) { browsers.erase(targetId); }
  // The browser of the newest controller still open, or null.
  std::shared_ptr<ChromiumBrowserCore> NewestBrowser() const;
  // Listens to the browser's own events (targets, downloads, death).
  void Listen();
  // Whether a DevTools window may stay open (from the pages' settings).
  void AllowDevTools(bool allowed) { devTools = allowed; }
  // Asks for a new app window for `browser`, whose window `shownIn` was
  // closed; false when the browser cannot open one.
  bool Reopen(const std::shared_ptr<ChromiumBrowserCore>& browser, const std::shared_ptr<ChromiumWindow>& shownIn);
  // Windowed browsers: the X11 class of their windows ("" when headless).
  void SetWindowClass(std::string name) { windowClass = std::move(name); }
  bool Windowed() const { return !windowClass.empty(); }
  // Embeds the controllers' windows the browser has mapped since, and
  // serves the clicks on the embedded ones; gives up reopens past their time.
  void EmbedWindows();
  // Whether a controller's window waits to be found (a timed turn finds it).
  bool WindowsPending() const;
  // The X connections of the embedded windows, to wait on.
  void AddDescriptors(std::vector<int>& descriptors) const;

private:
  void Attach(const std::string& targetId, std::shared_ptr<ChromiumWindow> window, ControllerCompletion done);
  void OnBrowserEvent(const std::string& method, const nlohmann::json& params);
  // A new target the browser opened itself, waiting: ours, a reopened page,
  // or a window, tab or DevTools of the browser's own, closed unseen.
  void OnNewTarget(const nlohmann::json& info, const std::string& session);
  void Refuse(const std::string& targetId, const std::string& session);
  // Sends a page creation; the targets that arrive meanwhile wait for its answer.
  void Create(nlohmann::json params, std::function<void(const std::string& targetId)> done);
  // Asks for the first waiting window, settles the one asked for once its
  // window is embedded, and gives up on one past its time.
  void ServeRequests();
  void TakeFirstWindow();
  std::shared_ptr<ChromiumBrowserCore> BrowserOfFrame(const std::string& frameId) const;

  std::shared_ptr<DevToolsPipe> pipe;
  std::string downloads;
  std::map<std::string, std::weak_ptr<ChromiumBrowserCore>> browsers; // by target
  std::string newestTarget;
  std::string windowClass;
  std::vector<std::weak_ptr<ChromiumWindow>> windows; // of the open controllers
  bool devTools = true;
  bool attachedOnce = false;     // before that, the browser's first window is still to be taken
  int creating = 0;              // page creations of ours not yet answered
  std::set<std::string> created; // pages of ours not yet seen arriving
  std::set<std::string> refused; // closing, never to be taken for a controller's
  std::vector<std::pair<nlohmann::json, std::string>> held; // arrived while creating: info, session
  // A window to find for a page: a new controller's (the browser's first
  // window for the first one, else an app window asked of the browser) or
  // one replacing a closed window. One at a time, from asking to embedding:
  // the window of the browser's class that maps meanwhile is then the one
  // the request's target shows, whichever instance asked.
  struct WindowRequest
  {
    std::shared_ptr<ChromiumWindow> window;
    std::weak_ptr<ChromiumBrowserCore> browser; // the page, once it has one
    ControllerCompletion done;                  // a new controller's, until called
    bool reopen = false;
    bool asked = false;     // the window was asked for
    bool arrived = false;   // its target came
    bool attaching = false; // its page being set up
    bool failed = false;
    std::chrono::steady_clock::time_point until;
  };
  void Fail(WindowRequest& request);
  void AttachRequested(const std::string& targetId);
  std::deque<WindowRequest> requests;
  bool firstTaken = false; // the browser's first window went to a controller
};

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
    std::shared_ptr<DevToolsPipe> pipe;
    std::string downloads;
    std::string windowClass;
    std::string userDataFolder;
    std::vector<EnvironmentCompletion> done; // every instance that asked meanwhile
    bool finished = false;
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
