#include "platform/linux/ChromiumBrowserCore.h"

#include "core/Base64.h"
#include "platform/FolderService.h"
#include "platform/linux/ChromiumDownload.h"
#include "platform/linux/ChromiumEnvironment.h"
#include "platform/linux/ChromiumProtocol.h"
#include "platform/linux/ChromiumScriptDialog.h"

#include <cctype>
#include <cmath>
#include <system_error>

namespace platform::chromium
{

namespace
{

// Without context menus or developer tools, the browser's own menu and the
// keys that open its tools, windows and dialogs do nothing in the page: the
// default action is prevented before anything else sees the event (the page
// still gets it, and may show a menu of its own). In a world of their own,
// out of the page's reach.
constexpr const char* kLockWorld = "lnLock";
constexpr const char* kNoMenuScript = R"js(addEventListener('contextmenu',function(e){e.preventDefault();},true);)js";
constexpr const char* kNoToolKeysScript =
    R"js(addEventListener('keydown',function(e){var k=(e.key||'').toLowerCase(),c=e.ctrlKey||e.metaKey,s=e.shiftKey,a=e.altKey,one=k.length===1;if(k==='f12'||k==='f1'||(c&&s&&!a&&((one&&'ijcmobd'.indexOf(k)>=0)||k==='delete'))||(c&&!s&&!a&&one&&'uhjospd'.indexOf(k)>=0)||(s&&!c&&!a&&k==='escape')||(a&&!c&&(k==='f'||k==='e'||k==='home')))e.preventDefault();},true);)js";

// Whether the browser loads the address itself (its request is then paused
// by the interception), rather than handing it to another program.
bool LoadedByBrowser(const std::string& url)
{
  const auto colon = url.find(':');
  if (colon == std::string::npos)
    return true; // relative: the page's own scheme
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* own : {"http", "https", "data", "about", "blob", "file", "filesystem", "javascript", "chrome",
                          "chrome-untrusted", "devtools", "view-source", "ws", "wss"})
    if (scheme == own)
      return true;
  return false;
}

// The source of a message, from the origin of the script context that sent
// it: a document with an origin of its own is known by that origin (the
// check on the plug-in's side compares origins); one without (an opaque
// origin) by its address when that is an about: or data: one, which only
// the plug-in's own pages are once their origin is checked; else by nothing.
std::string MessageSource(const std::string& contextOrigin, const std::string& documentUrl)
{
  if (contextOrigin.rfind("https://", 0) == 0 || contextOrigin.rfind("http://", 0) == 0)
    return contextOrigin + "/";
  if (documentUrl.rfind("data:", 0) == 0 || documentUrl.rfind("about:", 0) == 0)
    return documentUrl;
  return {};
}

} // namespace

ChromiumBrowserCore::ChromiumBrowserCore(std::shared_ptr<ChromiumEnvironment> owner, std::string targetId,
                                         std::string sessionId)
    : environment(std::move(owner)), target(std::move(targetId)), session(std::move(sessionId))
{
}

ChromiumBrowserCore::~ChromiumBrowserCore()
{
  Close();
}

void ChromiumBrowserCore::Send(const std::string& method, nlohmann::json params, DevToolsPipe::Reply reply)
{
  environment->Pipe().Send(method, std::move(params), session, std::move(reply));
}

void ChromiumBrowserCore::SendKept(const std::string& method, nlohmann::json params)
{
  kept.emplace_back(method, params);
  Send(method, std::move(params));
}

bool ChromiumBrowserCore::ApplySettings(const BrowserSettings& settings)
{
  if (closed)
    return false;
  webMessages = settings.webMessageEnabled;
  SendKept("Emulation.setScriptExecutionDisabled", {{"value", !settings.scriptEnabled}});
  environment->AllowDevTools(settings.devToolsEnabled);
  if (!settings.defaultContextMenusEnabled)
    SendKept("Page.addScriptToEvaluateOnNewDocument", {{"source", kNoMenuScript}, {"worldName", kLockWorld}});
  if (!settings.devToolsEnabled)
    SendKept("Page.addScriptToEvaluateOnNewDocument", {{"source", kNoToolKeysScript}, {"worldName", kLockWorld}});
  return true;
}

bool ChromiumBrowserCore::AddScriptToExecuteOnDocumentCreated(const std::string& script)
{
  if (closed)
    return false;
  SendKept("Page.addScriptToEvaluateOnNewDocument", {{"source", script}});
  return true;
}

bool ChromiumBrowserCore::ExecuteScript(const std::string& script, ScriptCompletion done)
{
  if (closed)
    return false;
  std::weak_ptr<ChromiumBrowserCore> self = weak_from_this();
  Send("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}},
       [self, done = std::move(done)](const nlohmann::json* result) {
         if (!done)
           return;
         // A failed evaluation (e.g. a result too deep to copy) still
         // completes with "null"; a browser that is gone gives nothing.
         const auto browser = self.lock();
         if (result == nullptr)
         {
           if (browser && !browser->closed)
             done(std::string("null"));
           else
             done(std::nullopt);
           return;
         }
         // As WebView2: the result's JSON, "null" for undefined and for
         // a script that threw, "{}" for what has no JSON form.
         const nlohmann::json& value = Member(*result, "result");
         if (!Member(*result, "exceptionDetails").is_null())
           done(std::string("null"));
         else if (value.contains("value"))
           done(value["value"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
         else if (Text(value, "type") == "object" || Text(value, "type") == "function")
           done(std::string("{}"));
         else
           done(std::string("null"));
       });
  return true;
}

bool ChromiumBrowserCore::NavigateToString(const std::string& html)
{
  if (closed)
    return false;
  const std::string url = "data:text/html;charset=utf-8;base64," + EncodeBase64(html);
  // As every event, NavigationStarting is raised from a later turn, never
  // inside the call: from the answer to a command that changes nothing.
  std::weak_ptr<ChromiumBrowserCore> weak = weak_from_this();
  Send("Page.getFrameTree", nlohmann::json::object(), [weak, url](const nlohmann::json*) {
    const auto self = weak.lock();
    if (!self || self->closed)
      return;
    NavigationStartingArgs args{url, false};
    RaiseAll(self->startingHandlers, args);
    if (self->closed)
      return;
    if (args.cancel)
    {
      bool success = false;
      RaiseAll(self->completedHandlers, success);
      return;
    }
    self->ownNavigation = url;
    self->Send("Page.navigate", {{"url", url}});
  });
  return true;
}

bool ChromiumBrowserCore::Reload()
{
  if (closed)
    return false;
  // As any load of the page: asked of the handlers through the interception.
  Send("Page.reload", nlohmann::json::object());
  return true;
}

template <class Handler>
std::optional<BrowserEventToken> ChromiumBrowserCore::Add(std::map<BrowserEventToken, Handler>& table, Handler handler)
{
  const BrowserEventToken token = nextToken++;
  table[token] = std::move(handler);
  return token;
}

std::optional<BrowserEventToken> ChromiumBrowserCore::AddWebMessageReceived(MessageHandler handler)
{
  return Add(messageHandlers, std::move(handler));
}

std::optional<BrowserEventToken> ChromiumBrowserCore::AddNavigationStarting(NavigationStartingHandler handler)
{
  return Add(startingHandlers, std::move(handler));
}

std::optional<BrowserEventToken> ChromiumBrowserCore::AddNavigationCompleted(NavigationCompletedHandler handler)
{
  return Add(completedHandlers, std::move(handler));
}

std::optional<BrowserEventToken> ChromiumBrowserCore::AddNewWindowRequested(NewWindowHandler handler)
{
  return Add(newWindowHandlers, std::move(handler));
}

std::optional<BrowserEventToken> ChromiumBrowserCore::AddScriptDialogOpening(ScriptDialogHandler handler)
{
  return Add(dialogHandlers, std::move(handler));
}

std::optional<BrowserEventToken> ChromiumBrowserCore::AddDownloadStarting(DownloadStartingHandler handler)
{
  return Add(downloadHandlers, std::move(handler));
}

std::optional<BrowserEventToken> ChromiumBrowserCore::AddProcessFailed(ProcessFailedHandler handler)
{
  return Add(failedHandlers, std::move(handler));
}

void ChromiumBrowserCore::CaptureScreenshot(std::function<void(std::vector<std::uint8_t>)> done)
{
  if (closed)
  {
    done({});
    return;
  }
  Send("Page.captureScreenshot", {{"format", "png"}}, [done = std::move(done)](const nlohmann::json* result) {
    done(result == nullptr ? std::vector<std::uint8_t>{} : DecodeBase64Lenient(Text(*result, "data")));
  });
}

void ChromiumBrowserCore::SetViewport(const Rect& bounds, double zoom)
{
  if (closed || !(zoom > 0.0))
    return;
  const double width = (bounds.right - bounds.left) / zoom;
  const double height = (bounds.bottom - bounds.top) / zoom;
  if (width < 1.0 || height < 1.0)
    return;
  Send("Emulation.setDeviceMetricsOverride", {{"width", static_cast<int>(width)},
                                              {"height", static_cast<int>(height)},
                                              {"deviceScaleFactor", zoom},
                                              {"mobile", false}});
}

void ChromiumBrowserCore::SetPageZoom(const Rect& bounds, double screenScale, double zoom)
{
  if (closed || !(zoom > 0.0) || !(screenScale > 0.0))
    return;
  // A device scale alone changes the page's pixel ratio, not its layout: the
  // page is laid out on the window's size in its own pixels divided by the
  // zoom, and that view is drawn scaled by the zoom back onto the window.
  nlohmann::json wanted;
  if (zoom != 1.0)
  {
    const double width = bounds.Width() / (screenScale * zoom);
    const double height = bounds.Height() / (screenScale * zoom);
    if (width < 1.0 || height < 1.0)
      return;
    wanted = {{"width", static_cast<int>(std::lround(width))},
              {"height", static_cast<int>(std::lround(height))},
              {"deviceScaleFactor", 0},
              {"mobile", false},
              {"scale", zoom}};
  }
  if (wanted == zoomApplied)
    return;
  zoomApplied = wanted;
  if (wanted.is_null())
    Send("Emulation.clearDeviceMetricsOverride", nlohmann::json::object());
  else
    Send("Emulation.setDeviceMetricsOverride", wanted);
}

bool ChromiumBrowserCore::SetBackground(const BrowserColor& color)
{
  if (closed)
    return false;
  SendKept("Emulation.setDefaultBackgroundColorOverride",
           {{"color", {{"r", color.red}, {"g", color.green}, {"b", color.blue}, {"a", color.alpha / 255.0}}}});
  return true;
}

void ChromiumBrowserCore::Close()
{
  if (closed)
    return;
  closed = true;
  DevToolsPipe& pipe = environment->Pipe();
  pipe.DropEvents(session);
  pipe.Send("Target.closeTarget", {{"targetId", target}});
  environment->Forget(target);
  downloads.clear();
}

void ChromiumBrowserCore::OnEvent(const std::string& method, const nlohmann::json& params)
{
  if (closed)
    return;
  // Keeps this object alive while handlers run: one may close it.
  const std::shared_ptr<ChromiumBrowserCore> self = shared_from_this();
  if (method == "Runtime.bindingCalled")
  {
    // As WebView2: only the page's own document posts to the browser's
    // event; frames have their own.
    const auto context = pageContexts.find(Member(params, "executionContextId").dump());
    if (!webMessages || Text(params, "name") != kBindingName || context == pageContexts.end())
      return;
    // Handed on from the parsed event, uncopied: it may be the longest message.
    static const std::string kNoPayload;
    const nlohmann::json& payload = Member(params, "payload");
    const std::string& json = payload.is_string() ? payload.get_ref<const std::string&>() : kNoPayload;
    const std::string source = MessageSource(context->second, documentUrl);
    RaiseAll(messageHandlers, json, source);
  }
  else if (method == "Runtime.executionContextCreated")
  {
    const nlohmann::json& context = Member(params, "context");
    const nlohmann::json& aux = Member(context, "auxData");
    if (Text(aux, "frameId") == target && Member(aux, "isDefault") == true)
      pageContexts[Member(context, "id").dump()] = documentOrigin = Text(context, "origin");
  }
  else if (method == "Runtime.executionContextDestroyed")
  {
    pageContexts.erase(Member(params, "executionContextId").dump());
  }
  else if (method == "Runtime.executionContextsCleared")
  {
    pageContexts.clear();
  }
  else if (method == "Fetch.requestPaused")
  {
    OnRequestPaused(params);
  }
  else if (method == "Page.frameNavigated")
  {
    OnFrameNavigated(Member(params, "frame"));
  }
  else if (method == "Page.frameAttached")
  {
    if (HoldsFrame(Text(params, "parentFrameId")))
      frames.insert(Text(params, "frameId"));
  }
  else if (method == "Page.frameDetached")
  {
    // A frame swapped into another process stays the page's.
    if (Text(params, "reason") != "swap")
    {
      frames.erase(Text(params, "frameId"));
      frameDocuments.erase(Text(params, "frameId"));
    }
  }
  else if (method == "Page.loadEventFired")
  {
    if (showingPlaceholder)
      return;
    bool success = !lastCommitFailed;
    RaiseAll(completedHandlers, success);
  }
  else if (method == "Page.frameRequestedNavigation")
  {
    // Addresses the browser does not load itself (vscode:, ssh:, mailto:,
    // ...) never reach the request interception: the page's own ones are
    // asked here. The browser then hands them to no program (see
    // DevToolsPipe): refused or not, nothing leaves it.
    const std::string url = Text(params, "url");
    if (Text(params, "frameId") != target || Text(params, "disposition") != "currentTab" || LoadedByBrowser(url))
      return;
    NavigationStartingArgs args{url, false, TakeUserInput()};
    RaiseAll(startingHandlers, args);
    if (closed || !args.cancel)
      return;
    bool success = false;
    RaiseAll(completedHandlers, success);
  }
  else if (method == "Page.windowOpen")
  {
    // Asked by the page's document or a frame of its own process (the
    // app's site): the page's document stands for both.
    NewWindowRequestedArgs args{Text(params, "url"), false, Member(params, "userGesture") == true,
                                MessageSource(documentOrigin, documentUrl)};
    RaiseAll(newWindowHandlers, args);
    // Handled or not, the window itself is closed by the environment.
  }
  else if (method == "Page.javascriptDialogOpening")
  {
    OnDialogOpening(params);
  }
  else if (method == "Inspector.targetCrashed")
  {
    // The page's renderer died; the browser and this session live on, the
    // window showing the browser's crash page until the page is reloaded.
    BrowserProcessFailure failure = BrowserProcessFailure::pageExited;
    RaiseAll(failedHandlers, failure);
  }
}

void ChromiumBrowserCore::OnRequestPaused(const nlohmann::json& params)
{
  const std::string requestId = Text(params, "requestId");
  const std::string url = Text(Member(params, "request"), "url");
  // Only the page's own documents navigate it; frames, the page's
  // NavigateToString (already raised) and the window's first page go on.
  const std::string frameId = Text(params, "frameId");
  if (Text(params, "resourceType") == "Document" && frameId != target && HoldsFrame(frameId))
    frameDocuments[frameId] = url;
  if (Text(params, "resourceType") != "Document" || frameId != target || url == ownNavigation || IsPlaceholder(url))
  {
    Send("Fetch.continueRequest", {{"requestId", requestId}});
    return;
  }
  NavigationStartingArgs args{url, false, TakeUserInput()};
  RaiseAll(startingHandlers, args);
  if (closed)
    return;
  if (!args.cancel)
  {
    admittedUrl = url;
    Send("Fetch.continueRequest", {{"requestId", requestId}});
    return;
  }
  // Cancelled before anything was loaded; WebView2 then completes the
  // navigation unsuccessfully.
  Send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}});
  bool success = false;
  RaiseAll(completedHandlers, success);
}

void ChromiumBrowserCore::OnFrameNavigated(const nlohmann::json& frame)
{
  const std::string id = Text(frame, "id");
  if (id != target)
  {
    if (HoldsFrame(Text(frame, "parentId")))
    {
      frames.insert(id);
      frameDocuments[id] = Text(frame, "url");
    }
    return;
  }
  const std::string url = Text(frame, "url");
  documentUrl = url;
  lastCommitFailed = !Text(frame, "unreachableUrl").empty();
  showingPlaceholder = IsPlaceholder(url);
  if (lastCommitFailed || showingPlaceholder)
    return;
  // Documents the browser commits without a request it lets the handlers
  // see (a frame sending the page to a blob: or about: address, a page from
  // the history or from a service worker) are asked now; one the handlers
  // refuse gives way at once to the page's last address.
  if (url != ownNavigation && url != admittedUrl)
  {
    NavigationStartingArgs args{url, false, false};
    RaiseAll(startingHandlers, args);
    if (closed)
      return;
    if (args.cancel)
    {
      const std::string back = pageAddress.empty() ? ownNavigation : pageAddress;
      if (!back.empty())
        Send("Page.navigate", {{"url", back}});
      return;
    }
    admittedUrl = url;
  }
  pageAddress = url;
}

bool ChromiumBrowserCore::TakeUserInput()
{
  // The press reached this process when it reached the browser; the
  // browser's navigation comes after it.
  const auto shownIn = window.lock();
  if (!shownIn)
    return false;
  shownIn->ProcessEvents();
  return shownIn->TakeUserInput(kUserInputLifetime);
}

void ChromiumBrowserCore::OnDialogOpening(const nlohmann::json& params)
{
  const std::string type = Text(params, "type");
  const int kind = type == "confirm"        ? kScriptDialogConfirm
                   : type == "prompt"       ? kScriptDialogPrompt
                   : type == "beforeunload" ? kScriptDialogBeforeUnload
                                            : kScriptDialogAlert;
  // A windowed browser shows its own dialog whatever DevTools says (it has
  // no switch for that): it stays the only one, the handlers may dismiss it.
  // (A headless one reports a handler of its own too, but shows nothing.)
  auto dialog = std::make_shared<ChromiumScriptDialog>(
      environment->Pipe().weak_from_this(), session, kind, Text(params, "message"), Text(params, "defaultPrompt"),
      environment->Windowed() && Member(params, "hasBrowserHandler") == true, Text(params, "url"));
  std::shared_ptr<ScriptDialogArgs> args = dialog;
  RaiseAll(dialogHandlers, args);
  dialog->AnswerUnlessDeferred();
}

void ChromiumBrowserCore::OnDownloadWillBegin(const nlohmann::json& params)
{
  if (closed)
    return;
  if (!environment->Downloads())
  {
    environment->Pipe().Send("Browser.cancelDownload", {{"guid", Text(params, "guid")}});
    return;
  }
  auto download = std::make_shared<ChromiumDownload>(Text(params, "guid"), environment->Downloads(),
                                                     Text(params, "suggestedFilename"));
  // The page's document, or the document a frame of it last asked to load
  // (a frame in another process commits out of this session's sight).
  const std::string frameId = Text(params, "frameId");
  const auto frame = frameDocuments.find(frameId);
  ChromiumDownloadStarting args(download, frameId == target               ? MessageSource(documentOrigin, documentUrl)
                                          : frame != frameDocuments.end() ? frame->second
                                                                          : std::string());
  RaiseAll(downloadHandlers, args);
  if (download->Cancelled())
  {
    environment->Pipe().Send("Browser.cancelDownload", {{"guid", download->Guid()}});
    return;
  }
  downloads[download->Guid()] = download;
}

void ChromiumBrowserCore::OnDownloadProgress(const nlohmann::json& params)
{
  const auto found = downloads.find(Text(params, "guid"));
  if (found == downloads.end())
    return;
  const std::shared_ptr<ChromiumDownload> download = found->second;
  const double total = Member(params, "totalBytes").is_number() ? params["totalBytes"].get<double>() : 0.0;
  const double received = Member(params, "receivedBytes").is_number() ? params["receivedBytes"].get<double>() : 0.0;
  const std::string state = Text(params, "state");
  download->Progress(total, received);
  if (state == "inProgress")
    return;
  downloads.erase(found);
  download->Finish(state == "completed");
}

void ChromiumBrowserCore::OnTargetLost()
{
  if (closed)
    return;
  environment->Pipe().DropEvents(session);
  environment->Forget(target);
  auto shownIn = window.lock();
  if (shownIn && environment->Reopen(shared_from_this(), shownIn))
  {
    shownIn->Forget();
    return;
  }
  OnProcessFailed();
}

void ChromiumBrowserCore::Reopen(const std::string& targetId, const std::string& sessionId, const std::string& mark)
{
  target = targetId;
  session = sessionId;
  SetPlaceholder(mark);
  pageContexts.clear();
  frames.clear();
  frameDocuments.clear();
  lastCommitFailed = false;
  DevToolsPipe& pipe = environment->Pipe();
  std::weak_ptr<ChromiumBrowserCore> weak = weak_from_this();
  pipe.OnEvents(session, [weak](const std::string& method, const nlohmann::json& params) {
    if (auto core = weak.lock())
      core->OnEvent(method, params);
  });
  // Set up as the first window's page was, with the settings, scripts and
  // zoom it had; then the page is loaded again (its own address passing the
  // navigation rule as any load does) and its state pushed as at any load.
  std::vector<std::pair<std::string, nlohmann::json>> commands = PageSetup();
  commands.insert(commands.end(), kept.begin(), kept.end());
  if (!zoomApplied.is_null())
    commands.emplace_back("Emulation.setDeviceMetricsOverride", zoomApplied);
  const std::string address = pageAddress;
  SendAll(pipe, session, std::move(commands), [weak, address](bool) {
    auto core = weak.lock();
    if (!core || core->closed)
      return;
    core->Send("Runtime.runIfWaitingForDebugger", nlohmann::json::object());
    if (!address.empty())
      core->Send("Page.navigate", {{"url", address}});
  });
}

void ChromiumBrowserCore::OnProcessFailed()
{
  if (closed)
    return;
  const std::shared_ptr<ChromiumBrowserCore> self = shared_from_this();
  closed = true;
  downloads.clear();
  BrowserProcessFailure failure = BrowserProcessFailure::browserExited;
  RaiseAll(failedHandlers, failure);
}

} // namespace platform::chromium
