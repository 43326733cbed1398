#pragma once
// Simulated browser engine. Creation steps complete only when a test says so
// (late, never, or with a failure); the browser records what the plug-in
// asked of it (settings, document scripts, executed scripts in order, pages,
// visibility, bounds) and lets a test raise its events: page messages,
// navigations, new-window requests, script dialogs and downloads. Every call
// the engine receives is also written, by name, to one ordered call log.

#include "platform/BrowserEngine.h"
#include "platform/sim/SimDialogs.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::sim
{

class SimBrowserEngine;

class SimDeferral final : public BrowserDeferral
{
public:
  bool Complete() override;
  bool completed = false;
};

class SimScriptDialog final : public ScriptDialogArgs
{
public:
  int Kind() override { return kind; }
  std::optional<std::string> Message() override { return message; }
  std::optional<std::string> DefaultText() override { return defaultText; }
  bool SetResultText(const std::string& text) override;
  bool Accept() override;
  std::shared_ptr<BrowserDeferral> GetDeferral() override;
  bool ShownByBrowser() override { return shownByBrowser; }
  std::optional<std::string> Source() override { return source; }

  // Set by the test.
  std::optional<std::string> source; // the document that opened it, when told
  int kind = kScriptDialogAlert;
  bool shownByBrowser = false;
  std::optional<std::string> message;
  std::optional<std::string> defaultText;
  bool deferralFails = false;
  // What the plug-in did.
  std::optional<std::string> resultText;
  bool accepted = false;
  std::shared_ptr<SimDeferral> deferral;
  // The dialog ended for the page: its deferral was completed, or the
  // handlers returned without taking one (as the engine answers then).
  bool Answered() const { return ended || (deferral != nullptr && deferral->completed); }
  // What the page's alert(), confirm() or prompt() returned, as JSON;
  // nullopt while the page waits.
  std::optional<std::string> Returned() const;
  bool ended = false;
};

class SimDownload final : public DownloadOperation
{
public:
  std::int64_t TotalBytesToReceive() override { return totalBytes; }
  std::int64_t BytesReceived() override { return bytesReceived; }
  std::string MimeType() override { return mimeType; }
  std::string ContentDisposition() override { return contentDisposition; }
  std::string ResultFilePath() override { return resultFilePath; }
  int State() override { return state; }
  std::optional<BrowserEventToken> AddBytesReceivedChanged(Handler handler) override;
  bool RemoveBytesReceivedChanged(BrowserEventToken token) override;
  std::optional<BrowserEventToken> AddStateChanged(Handler handler) override;
  bool RemoveStateChanged(BrowserEventToken token) override;

  // --- driving ---
  void Receive(std::int64_t bytes); // raises BytesReceivedChanged
  // Completed: the content is saved at the chosen path, or beside it under
  // the next free name; interrupted when it cannot be saved. Raises StateChanged.
  void Finish();
  void Interrupt(); // interrupted: raises StateChanged
  std::size_t HandlerCount() const { return bytesHandlers.size() + stateHandlers.size(); }

  // Set by the test when it starts the download.
  std::string mimeType;
  std::string contentDisposition;
  std::int64_t totalBytes = -1;
  std::string content = "downloaded"; // what the browser received
  // What the DownloadStarting handler decided.
  bool handled = false;
  bool cancelled = false;
  std::string proposedPath;   // what the engine proposed
  std::string resultFilePath; // proposed, then what the handler chose, then where it was saved
  std::int64_t bytesReceived = 0;
  int state = kDownloadInProgress;

private:
  void Raise(std::map<BrowserEventToken, Handler>& handlers);
  std::map<BrowserEventToken, Handler> bytesHandlers;
  std::map<BrowserEventToken, Handler> stateHandlers;
  BrowserEventToken nextToken = 1;
};

class SimBrowserCore final : public BrowserCore
{
public:
  explicit SimBrowserCore(SimBrowserEngine& owner) : engine(owner) {}

  bool ApplySettings(const BrowserSettings& newSettings) override;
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

  // --- driving (nothing happens once the controller is closed) ---
  // The page posts a message (the JSON of postMessage's argument) from the
  // document at `source`, by default the one the last navigation that went
  // ahead loaded; nothing arrives while the settings turn web messages off.
  void PostWebMessage(const std::string& json, std::optional<std::string> source = {});
  // A navigation starts (by the user's click or key, or by a script); true
  // when no handler cancelled it, and its address is then the document's. A
  // cancelled one ends there, unsuccessfully (NavigationCompleted with false).
  bool StartNavigation(const std::string& uri, bool userInitiated = false);
  void CompleteNavigation(bool isSuccess);
  // window.open or a target=_blank link (by the user's click, or by a script
  // on its own) in the document at `source`, by default the shown one; the
  // arguments as the handlers left them.
  NewWindowRequestedArgs RequestNewWindow(const std::string& uri, bool userInitiated = true,
                                          std::optional<std::string> source = {});
  std::shared_ptr<SimScriptDialog> OpenScriptDialog(int kind, std::optional<std::string> message,
                                                    std::optional<std::string> defaultText = {},
                                                    bool deferralFails = false, bool shownByBrowser = false,
                                                    std::optional<std::string> source = {});
  // A download the page starts; `source`, the document that started it, is
  // told only when given (WebView2 never tells it).
  std::shared_ptr<SimDownload> StartDownload(const std::string& mimeType, const std::string& proposedPath,
                                             std::int64_t totalBytes = -1, std::optional<std::string> source = {});
  // The browser process dies: ProcessFailed, then nothing more is raised.
  void FailProcess();
  // The pages NavigateToString asked for since, in order: each one's
  // navigation (its data: address) starts and completes, with `succeed`
  // unless a handler cancelled it. As the engines do, nothing of it is
  // raised inside NavigateToString.
  std::size_t LoadPages(bool succeed = true);
  std::size_t PendingPages() const { return pendingPages.size(); }
  // Completes the pending ExecuteScript calls in order with one result.
  std::size_t CompleteScripts(const std::optional<std::string>& resultJson = std::string("null"));
  std::size_t PendingScripts() const { return pendingScripts.size(); }

  // --- inspection ---
  std::optional<BrowserSettings> settings;
  std::vector<std::string> documentScripts;
  std::vector<std::string> executedScripts;
  std::vector<std::string> pages; // what NavigateToString was given, at once
  std::string document;           // the address of the shown document
  bool closed = false;            // every call fails from then on
  bool offersDownloads = true;    // set before creation completes to take ICoreWebView2_4 away

private:
  template <class Handler>
  std::optional<BrowserEventToken> Add(std::map<BrowserEventToken, Handler>& handlers, Handler handler,
                                       const char* name);

  SimBrowserEngine& engine;
  BrowserEventToken nextToken = 1;
  std::map<BrowserEventToken, MessageHandler> messageHandlers;
  std::map<BrowserEventToken, NavigationStartingHandler> startingHandlers;
  std::map<BrowserEventToken, NavigationCompletedHandler> completedHandlers;
  std::map<BrowserEventToken, NewWindowHandler> newWindowHandlers;
  std::map<BrowserEventToken, ScriptDialogHandler> dialogHandlers;
  std::map<BrowserEventToken, DownloadStartingHandler> downloadHandlers;
  std::map<BrowserEventToken, ProcessFailedHandler> failedHandlers;
  std::deque<std::pair<std::string, ScriptCompletion>> pendingScripts;
  std::deque<std::string> pendingPages;
};

class SimBrowserController final : public BrowserController
{
public:
  SimBrowserController(SimBrowserEngine& owner, WindowHandle parentWindow);

  std::shared_ptr<BrowserCore> CoreWebView() override;
  bool SetVisible(bool visible) override;
  bool SetBounds(const Rect& newBounds) override;
  bool SetBoundsAndZoomFactor(const Rect& newBounds, double zoom) override;
  bool SetDefaultBackgroundColor(const BrowserColor& color) override;
  bool Close() override;

  // --- inspection ---
  WindowHandle parent = nullptr;
  std::shared_ptr<SimBrowserCore> core; // null: the controller has no browser
  bool visible = true;
  std::optional<Rect> bounds;
  std::optional<double> zoomFactor;
  std::optional<BrowserColor> background;
  bool offersBackground = true; // false: no ICoreWebView2Controller2
  bool closed = false;

private:
  SimBrowserEngine& engine;
};

class SimBrowserEnvironment final : public BrowserEnvironment
{
public:
  explicit SimBrowserEnvironment(SimBrowserEngine& owner) : engine(owner) {}
  bool CreateController(WindowHandle parentWindow, ControllerCompletion done) override;

private:
  SimBrowserEngine& engine;
};

struct EnvironmentRequest
{
  std::string userDataFolder;
  BrowserEnvironmentOptions options;
};

class SimBrowserEngine final : public BrowserEngine
{
public:
  bool CreateEnvironment(const std::string& userDataFolder, const BrowserEnvironmentOptions& options,
                         EnvironmentCompletion done) override;

  // --- driving ---
  // false: no runtime is installed, CreateEnvironment fails at once.
  void SetRuntimeInstalled(bool installed) { runtimeInstalled = installed; }
  // Completes the oldest pending environment (or controller) creation,
  // successfully or with a null result; false when none was pending.
  bool CompleteEnvironment(bool succeed = true);
  bool CompleteController(bool succeed = true);
  // Both steps, when pending: the usual way to a ready browser.
  void CompleteCreation();
  std::size_t PendingEnvironments() const { return pendingEnvironments.size(); }
  std::size_t PendingControllers() const { return pendingControllers.size(); }
  // The next controllers come without a browser / without Controller2 /
  // with a browser that does not offer downloads.
  void SetControllersWithoutBrowser(bool without) { controllersWithoutBrowser = without; }
  void SetControllersOfferBackground(bool offer) { controllersOfferBackground = offer; }
  void SetBrowsersOfferDownloads(bool offer) { browsersOfferDownloads = offer; }

  // --- inspection ---
  const std::vector<EnvironmentRequest>& EnvironmentRequests() const { return requests; }
  const std::vector<std::shared_ptr<SimBrowserController>>& Controllers() const { return controllers; }
  // The browser of the newest controller (null when there is none).
  std::shared_ptr<SimBrowserCore> LastBrowser() const;
  std::shared_ptr<SimBrowserController> LastController() const;
  // Every call into the engine, by name, in order (e.g. "SetVisible(1)").
  const std::vector<std::string>& Calls() const { return calls; }
  void ClearCalls() { calls.clear(); }
  void Log(std::string call) { calls.push_back(std::move(call)); }

  void Reset();

private:
  friend class SimBrowserEnvironment;
  struct ControllerRequest
  {
    WindowHandle parent = nullptr;
    BrowserEnvironment::ControllerCompletion done;
  };

  bool runtimeInstalled = true;
  bool controllersWithoutBrowser = false;
  bool controllersOfferBackground = true;
  bool browsersOfferDownloads = true;
  std::vector<EnvironmentRequest> requests;
  std::deque<EnvironmentCompletion> pendingEnvironments;
  std::deque<ControllerRequest> pendingControllers;
  std::vector<std::shared_ptr<SimBrowserController>> controllers;
  std::vector<std::string> calls;
};

// The simulated browser engine and dialogs, installed for the life of the
// object (next to sim::Simulation, which brings the other services):
//   platform::sim::Simulation sim;
//   platform::sim::BrowserSimulation browsers;
//   ... browsers.engine.CompleteCreation(); browsers.engine.LastBrowser()->pages ...
class BrowserSimulation
{
public:
  BrowserSimulation();
  ~BrowserSimulation();
  BrowserSimulation(const BrowserSimulation&) = delete;
  BrowserSimulation& operator=(const BrowserSimulation&) = delete;

  SimBrowserEngine engine;
  SimDialogs dialogs;

private:
  BrowserEngine* previousEngine = nullptr;
  DialogService* previousDialogs = nullptr;
};

} // namespace platform::sim
