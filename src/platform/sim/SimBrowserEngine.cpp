/*
 * Stands in for a real browser engine by keeping requests and registered handlers in memory until
 * a test drives them. Creation runs in two queued steps: CreateEnvironment queues a completion
 * that CompleteEnvironment runs, and the environment it hands over queues a controller request
 * that CompleteController answers with a controller and, usually, its browser. From then on the
 * plug-in's calls are recorded on the browser, while the driving methods raise events to its
 * handlers and read back what they decided. Environments, controllers and browsers hold a plain
 * reference to the engine for its call log, so the engine must outlive them.
 */
#include "platform/sim/SimBrowserEngine.h"

#include "core/Base64.h"
#include "platform/DownloadStaging.h"
#include "platform/sim/SimFolders.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform::sim
{

// --- deferral and script dialog ---

bool SimDeferral::Complete()
{
  // Only the first completion counts; a repeated one reports false and changes nothing.
  if (completed)
    return false;
  completed = true;
  return true;
}

bool SimScriptDialog::SetResultText(const std::string& text)
{
  resultText = text;
  return true;
}

bool SimScriptDialog::Accept()
{
  accepted = true;
  return true;
}

// The answer depends on the kind once the dialog is answered. Confirm and beforeunload give true
// or false. A prompt gives its text only when accepted, so accepted without a text it returns ""
// and dismissed it returns null, even if a text was set. Other kinds, such as an alert, give null.
std::optional<std::string> SimScriptDialog::Returned() const
{
  if (!Answered())
    return std::nullopt;
  if (kind == kScriptDialogConfirm || kind == kScriptDialogBeforeUnload)
    return accepted ? "true" : "false";
  if (kind != kScriptDialogPrompt || !accepted)
    return "null";
  // The text as a JSON string.
  std::string json = "\"";
  for (const char c : resultText.value_or(std::string()))
  {
    if (c == '"' || c == '\\')
      json += '\\';
    json += c;
  }
  return json + "\"";
}

// The deferral is created on first request and shared by later ones, so completing it through one
// holder answers the dialog for all. A refused request leaves the member null, and
// OpenScriptDialog then treats the dialog as one nobody deferred.
std::shared_ptr<BrowserDeferral> SimScriptDialog::GetDeferral()
{
  if (deferralFails)
    return nullptr;
  if (!deferral)
    deferral = std::make_shared<SimDeferral>();
  return deferral;
}

// --- download ---

std::optional<BrowserEventToken> SimDownload::AddBytesReceivedChanged(Handler handler)
{
  // One counter serves both handler maps, so a token of one event never matches a registration of
  // the other.
  const BrowserEventToken token = nextToken++;
  bytesHandlers[token] = std::move(handler);
  return token;
}

bool SimDownload::RemoveBytesReceivedChanged(BrowserEventToken token)
{
  return bytesHandlers.erase(token) != 0;
}

std::optional<BrowserEventToken> SimDownload::AddStateChanged(Handler handler)
{
  const BrowserEventToken token = nextToken++;
  stateHandlers[token] = std::move(handler);
  return token;
}

bool SimDownload::RemoveStateChanged(BrowserEventToken token)
{
  return stateHandlers.erase(token) != 0;
}

// Handlers run in order of registration, since the map is sorted by growing tokens. One removed
// during the raise still runs this time, and one added waits for the next raise.
void SimDownload::Raise(std::map<BrowserEventToken, Handler>& handlers)
{
  // A handler may remove registrations while it runs: call copies.
  std::vector<Handler> copies;
  for (const auto& entry : handlers)
    copies.push_back(entry.second);
  for (Handler& handler : copies)
    handler(*this);
}

void SimDownload::Receive(std::int64_t bytes)
{
  if (state != kDownloadInProgress)
    return;
  // The argument is an increment, not a total: Receive(10) followed by Receive(20) leaves 30.
  bytesReceived += bytes;
  Raise(bytesHandlers);
}

void SimDownload::Finish()
{
  if (state != kDownloadInProgress)
    return;
  // The content is written apart and settled by the engines' staging
  // rules; a file that cannot be saved ends the download as interrupted.
  static SimFolders files;
  // The counter is shared by all downloads of the process. With it at 0, a file chosen in some
  // folder is first written beside it as .sim-download-1.part; a name already taken moves on to 2,
  // and so on.
  static unsigned written = 0;
  const std::filesystem::path chosen(resultFilePath);
  std::error_code error;
  std::filesystem::path staged;
  // The error_code overload keeps exists from throwing; when the check itself fails it returns
  // false, which ends the loop, and a bad folder then shows up as a failed write.
  do
    staged = chosen.parent_path() / (".sim-download-" + std::to_string(++written) + ".part");
  while (std::filesystem::exists(staged, error));
  std::ofstream file(staged, std::ios::binary);
  file.write(content.data(), std::streamsize(content.size()));
  // Closing flushes the buffer and records a failure in the stream, so the check must come after
  // it. A file that never opened fails the same check.
  file.close();
  const bool wrote = !file.fail();
  // Settle is told whether the write succeeded and returns the path the file ended at, which may
  // differ from the chosen one; an empty path means nothing was saved.
  const std::string saved = DownloadStaging::Settle(files, staged.string(), resultFilePath, wrote);
  if (!saved.empty())
    resultFilePath = saved;
  // Path and state are both final before the handlers run, so a handler that reads them sees the
  // outcome.
  state = saved.empty() ? kDownloadInterrupted : kDownloadCompleted;
  Raise(stateHandlers);
}

void SimDownload::Interrupt()
{
  if (state != kDownloadInProgress)
    return;
  state = kDownloadInterrupted;
  Raise(stateHandlers);
}

namespace
{

// The arguments of one DownloadStarting event, writing into the download.
class SimDownloadStartingArgs final : public DownloadStartingArgs
{
public:
  // Shares ownership of the download, so the choices handlers make stay readable on the object
  // StartDownload returns.
  SimDownloadStartingArgs(std::shared_ptr<SimDownload> started, std::optional<std::string> from)
      : download(std::move(started)), source(std::move(from))
  {
  }
  bool SetHandled(bool handled) override
  {
    download->handled = handled;
    return true;
  }
  std::shared_ptr<DownloadOperation> Operation() override { return download; }
  bool SetCancel(bool cancel) override
  {
    // Records the decision only; the download's state changes through Finish or Interrupt.
    download->cancelled = cancel;
    return true;
  }
  std::string ResultFilePath() override { return download->resultFilePath; }
  bool SetResultFilePath(const std::string& path) override
  {
    download->resultFilePath = path;
    return true;
  }
  std::optional<std::string> Source() override { return source; }

private:
  std::shared_ptr<SimDownload> download;
  std::optional<std::string> source;
};

} // namespace

// --- browser ---

bool SimBrowserCore::ApplySettings(const BrowserSettings& newSettings)
{
  // Logged ahead of the closed check, so a refused call still appears in the call log. The other
  // calls below keep this order.
  engine.Log("ApplySettings");
  if (closed)
    return false;
  settings = newSettings;
  return true;
}

bool SimBrowserCore::AddScriptToExecuteOnDocumentCreated(const std::string& script)
{
  engine.Log("AddScriptToExecuteOnDocumentCreated");
  if (closed)
    return false;
  documentScripts.push_back(script);
  return true;
}

// Nothing is run. The script goes into a lasting record and into a queue with its completion,
// which waits for CompleteScripts. When the browser is closed the completion is dropped without
// being called.
bool SimBrowserCore::ExecuteScript(const std::string& script, ScriptCompletion done)
{
  engine.Log("ExecuteScript");
  if (closed)
    return false;
  executedScripts.push_back(script);
  pendingScripts.emplace_back(script, std::move(done));
  return true;
}

bool SimBrowserCore::NavigateToString(const std::string& html)
{
  engine.Log("NavigateToString");
  if (closed)
    return false;
  // Two copies with different lives: pages keeps the full history for inspection, while
  // pendingPages is emptied by LoadPages.
  pages.push_back(html);
  pendingPages.push_back(html);
  return true;
}

// Shared registration for the browser's events: logs the caller's name and stores the handler. All
// event kinds draw from one counter, so a token is unique within the browser.
template <class Handler>
std::optional<BrowserEventToken> SimBrowserCore::Add(std::map<BrowserEventToken, Handler>& handlers, Handler handler,
                                                     const char* name)
{
  engine.Log(name);
  const BrowserEventToken token = nextToken++;
  handlers[token] = std::move(handler);
  return token;
}

std::optional<BrowserEventToken> SimBrowserCore::AddWebMessageReceived(MessageHandler handler)
{
  return Add(messageHandlers, std::move(handler), "AddWebMessageReceived");
}

std::optional<BrowserEventToken> SimBrowserCore::AddNavigationStarting(NavigationStartingHandler handler)
{
  return Add(startingHandlers, std::move(handler), "AddNavigationStarting");
}

std::optional<BrowserEventToken> SimBrowserCore::AddNavigationCompleted(NavigationCompletedHandler handler)
{
  return Add(completedHandlers, std::move(handler), "AddNavigationCompleted");
}

std::optional<BrowserEventToken> SimBrowserCore::AddNewWindowRequested(NewWindowHandler handler)
{
  return Add(newWindowHandlers, std::move(handler), "AddNewWindowRequested");
}

std::optional<BrowserEventToken> SimBrowserCore::AddScriptDialogOpening(ScriptDialogHandler handler)
{
  return Add(dialogHandlers, std::move(handler), "AddScriptDialogOpening");
}

std::optional<BrowserEventToken> SimBrowserCore::AddDownloadStarting(DownloadStartingHandler handler)
{
  if (!offersDownloads)
  {
    // The refusal is logged under its own text, so a test can tell it from a registration that
    // went ahead.
    engine.Log("AddDownloadStarting unavailable");
    return std::nullopt;
  }
  return Add(downloadHandlers, std::move(handler), "AddDownloadStarting");
}

std::optional<BrowserEventToken> SimBrowserCore::AddProcessFailed(ProcessFailedHandler handler)
{
  return Add(failedHandlers, std::move(handler), "AddProcessFailed");
}

void SimBrowserCore::FailProcess()
{
  if (closed)
    return;
  // Set before the handlers run: calls they make into the browser already find it closed, and a
  // second FailProcess raises nothing.
  closed = true;
  BrowserProcessFailure failure = BrowserProcessFailure::browserExited;
  RaiseAll(failedHandlers, failure);
}

void SimBrowserCore::PostWebMessage(const std::string& json, std::optional<std::string> source)
{
  // Until ApplySettings has been called there are no settings to consult, and messages get
  // through.
  if (closed || (settings && !settings->webMessageEnabled))
    return;
  std::string text = json;
  std::string from = source.value_or(document);
  RaiseAll(messageHandlers, text, from);
}

// Handlers share one argument object, and its cancel flag is read after they have all run. A
// cancelled navigation leaves the document as it was. One that goes ahead changes the document
// here, but its completion is raised separately by CompleteNavigation.
bool SimBrowserCore::StartNavigation(const std::string& uri, bool userInitiated)
{
  if (closed)
    return false;
  NavigationStartingArgs args{uri, false, userInitiated};
  RaiseAll(startingHandlers, args);
  // A handler may close the browser while cancelling; the completion is then withheld, since a
  // closed browser raises nothing.
  if (args.cancel && !closed)
  {
    bool success = false;
    RaiseAll(completedHandlers, success);
  }
  if (!args.cancel)
    document = uri;
  return !args.cancel;
}

std::size_t SimBrowserCore::LoadPages(bool succeed)
{
  std::size_t count = 0;
  // Both conditions are checked again for each page because handlers run inside the loop: one that
  // closes the browser leaves the rest queued, and one that calls NavigateToString has its page
  // loaded in this same run.
  while (!pendingPages.empty() && !closed)
  {
    // The engines navigate to the text as a data: address.
    const std::string uri = "data:text/html;charset=utf-8;base64," + EncodeBase64(pendingPages.front());
    pendingPages.pop_front();
    // Counts pages taken from the queue, including those whose navigation a handler cancels.
    ++count;
    if (StartNavigation(uri))
      CompleteNavigation(succeed);
  }
  return count;
}

void SimBrowserCore::CompleteNavigation(bool isSuccess)
{
  if (closed)
    return;
  RaiseAll(completedHandlers, isSuccess);
}

// With the browser closed no handler is asked, and the arguments come back with their initial
// values.
NewWindowRequestedArgs SimBrowserCore::RequestNewWindow(const std::string& uri, bool userInitiated,
                                                        std::optional<std::string> source)
{
  NewWindowRequestedArgs args{uri, false, userInitiated, source.value_or(document)};
  if (!closed)
    RaiseAll(newWindowHandlers, args);
  return args;
}

std::shared_ptr<SimScriptDialog> SimBrowserCore::OpenScriptDialog(int kind, std::optional<std::string> message,
                                                                  std::optional<std::string> defaultText,
                                                                  bool deferralFails, bool shownByBrowser,
                                                                  std::optional<std::string> source)
{
  auto dialog = std::make_shared<SimScriptDialog>();
  dialog->source = std::move(source);
  dialog->shownByBrowser = shownByBrowser;
  dialog->kind = kind;
  dialog->message = std::move(message);
  dialog->defaultText = std::move(defaultText);
  dialog->deferralFails = deferralFails;
  // On a closed browser no handler sees the dialog and it is never marked ended, so Returned stays
  // nullopt.
  if (!closed)
  {
    // Handlers receive the same object the test gets back, through its interface. One that took a
    // deferral can keep the pointer and answer after this method has returned.
    std::shared_ptr<ScriptDialogArgs> args = dialog;
    RaiseAll(dialogHandlers, args);
    // Without a deferral the dialog ends when its handlers return, with
    // what they decided; one the browser shows waits for its user.
    dialog->ended = dialog->deferral == nullptr && !shownByBrowser;
  }
  return dialog;
}

std::shared_ptr<SimDownload> SimBrowserCore::StartDownload(const std::string& mimeType, const std::string& proposedPath,
                                                           std::int64_t totalBytes, std::optional<std::string> source)
{
  auto download = std::make_shared<SimDownload>();
  download->mimeType = mimeType;
  download->totalBytes = totalBytes;
  download->proposedPath = proposedPath;
  // Starts as the proposal, so a handler that sets no path leaves the download going there.
  download->resultFilePath = proposedPath;
  if (!closed)
  {
    // The arguments live only for this raise, while the download itself is shared and goes on
    // after it.
    SimDownloadStartingArgs args(download, std::move(source));
    RaiseAll(downloadHandlers, args);
  }
  return download;
}

std::size_t SimBrowserCore::CompleteScripts(const std::optional<std::string>& resultJson)
{
  std::size_t count = 0;
  while (!pendingScripts.empty())
  {
    // Taken off the queue before it is called, so a completion may itself call ExecuteScript; the
    // new script is then completed in this same loop with the same result. Scripts queued before
    // the browser closed are still completed.
    ScriptCompletion done = std::move(pendingScripts.front().second);
    pendingScripts.pop_front();
    if (done)
      done(resultJson);
    ++count;
  }
  return count;
}

// --- controller ---

SimBrowserController::SimBrowserController(SimBrowserEngine& owner, WindowHandle parentWindow)
    : parent(parentWindow), engine(owner)
{
}

std::shared_ptr<BrowserCore> SimBrowserController::CoreWebView()
{
  engine.Log("CoreWebView");
  return core;
}

bool SimBrowserController::SetVisible(bool show)
{
  engine.Log(show ? "SetVisible(1)" : "SetVisible(0)");
  // The value is recorded even after Close; only the return value tells the caller that the
  // controller is closed.
  visible = show;
  return !closed;
}

bool SimBrowserController::SetBounds(const Rect& newBounds)
{
  engine.Log("SetBounds");
  bounds = newBounds;
  return !closed;
}

bool SimBrowserController::SetBoundsAndZoomFactor(const Rect& newBounds, double zoom)
{
  engine.Log("SetBoundsAndZoomFactor");
  bounds = newBounds;
  zoomFactor = zoom;
  return !closed;
}

bool SimBrowserController::SetDefaultBackgroundColor(const BrowserColor& color)
{
  if (!offersBackground)
  {
    engine.Log("SetDefaultBackgroundColor unavailable");
    return false;
  }
  engine.Log("SetDefaultBackgroundColor");
  background = color;
  return true;
}

// Only the first call succeeds. The browser object may still be held elsewhere, and its methods
// check their own flag, so the closing has to be passed on to it.
bool SimBrowserController::Close()
{
  engine.Log("Close");
  if (closed)
    return false;
  closed = true;
  // A closed browser raises nothing more.
  if (core)
    core->closed = true;
  return true;
}

// --- environment and engine ---

bool SimBrowserEnvironment::CreateController(WindowHandle parentWindow, ControllerCompletion done)
{
  engine.Log("CreateController");
  engine.pendingControllers.push_back({parentWindow, std::move(done)});
  return true;
}

bool SimBrowserEngine::CreateEnvironment(const std::string& userDataFolder, const BrowserEnvironmentOptions& options,
                                         EnvironmentCompletion done)
{
  Log("CreateEnvironment");
  // The attempt is logged but not kept as a request, and its completion will never run.
  if (!runtimeInstalled)
    return false;
  requests.push_back({userDataFolder, options});
  pendingEnvironments.push_back(std::move(done));
  return true;
}

bool SimBrowserEngine::CompleteEnvironment(bool succeed)
{
  if (pendingEnvironments.empty())
    return false;
  // Removed from the queue before it runs, so the completion can start another creation without
  // disturbing this one. On failure it receives a null environment.
  EnvironmentCompletion done = std::move(pendingEnvironments.front());
  pendingEnvironments.pop_front();
  std::shared_ptr<SimBrowserEnvironment> environment;
  if (succeed)
    environment = std::make_shared<SimBrowserEnvironment>(*this);
  if (done)
    done(environment);
  return true;
}

bool SimBrowserEngine::CompleteController(bool succeed)
{
  if (pendingControllers.empty())
    return false;
  ControllerRequest request = std::move(pendingControllers.front());
  pendingControllers.pop_front();
  std::shared_ptr<SimBrowserController> controller;
  if (succeed)
  {
    controller = std::make_shared<SimBrowserController>(*this, request.parent);
    // The switches are read now, not when the controller was requested, so a test can still change
    // them while the creation is pending.
    controller->offersBackground = controllersOfferBackground;
    if (!controllersWithoutBrowser)
    {
      controller->core = std::make_shared<SimBrowserCore>(*this);
      controller->core->offersDownloads = browsersOfferDownloads;
    }
    // Listed before the completion runs, so LastController and LastBrowser already give this
    // controller and its browser inside it.
    controllers.push_back(controller);
  }
  if (request.done)
    request.done(controller);
  return true;
}

// The order matters: the environment's completion is normally where the controller is requested,
// so the second step finds it pending. A step with nothing pending does nothing.
void SimBrowserEngine::CompleteCreation()
{
  CompleteEnvironment();
  CompleteController();
}

std::shared_ptr<SimBrowserCore> SimBrowserEngine::LastBrowser() const
{
  // Also null when the newest controller came without a browser; older controllers are not
  // searched.
  return controllers.empty() ? nullptr : controllers.back()->core;
}

std::shared_ptr<SimBrowserController> SimBrowserEngine::LastController() const
{
  return controllers.empty() ? nullptr : controllers.back();
}

// Pending completions are discarded without being called, and the switches return to their
// defaults. Controllers are released, not closed, so one held elsewhere keeps working and logging
// here.
void SimBrowserEngine::Reset()
{
  runtimeInstalled = true;
  controllersWithoutBrowser = false;
  controllersOfferBackground = true;
  browsersOfferDownloads = true;
  requests.clear();
  pendingEnvironments.clear();
  pendingControllers.clear();
  controllers.clear();
  calls.clear();
}

BrowserSimulation::BrowserSimulation()
{
  // Install hands back the service it replaces, kept so the destructor can restore it.
  previousEngine = Install(static_cast<BrowserEngine*>(&engine));
  previousDialogs = Install(static_cast<DialogService*>(&dialogs));
}

BrowserSimulation::~BrowserSimulation()
{
  // Restored in reverse order of installation. This runs before the engine and dialogs members are
  // destroyed, so neither is still installed when it goes.
  Install(previousDialogs);
  Install(previousEngine);
}

} // namespace platform::sim
