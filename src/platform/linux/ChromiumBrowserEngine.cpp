#include "platform/linux/ChromiumBrowserEngine.h"

#include "core/Base64.h"
#include "platform/FolderService.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace platform::chromium
{

namespace
{

// The binding the page's messages travel through, and the shim that gives
// the page WebView2's window.chrome.webview.postMessage on top of it: the
// message arrives as the JSON text of its argument, as WebView2 delivers it.
constexpr const char* kBindingName = "lnWebViewPost";
constexpr const char* kMessageShim =
    R"js((function(){var post=window.lnWebViewPost;if(typeof post!=='function')return;var c=window.chrome=window.chrome||{};if(c.webview)return;c.webview={postMessage:function(m){post(JSON.stringify(m===undefined?null:m));}};})();)js";

// Without context menus or developer tools, the browser's own menu and the
// keys that open its tools, windows and dialogs do nothing in the page: the
// default action is prevented before anything else sees the event (the page
// still gets it, and may show a menu of its own). In a world of their own,
// out of the page's reach.
constexpr const char* kLockWorld = "lnLock";
constexpr const char* kNoMenuScript = R"js(addEventListener('contextmenu',function(e){e.preventDefault();},true);)js";
constexpr const char* kNoToolKeysScript =
    R"js(addEventListener('keydown',function(e){var k=(e.key||'').toLowerCase(),c=e.ctrlKey||e.metaKey,s=e.shiftKey,a=e.altKey,one=k.length===1;if(k==='f12'||k==='f1'||(c&&s&&!a&&((one&&'ijcmobd'.indexOf(k)>=0)||k==='delete'))||(c&&!s&&!a&&one&&'uhjospd'.indexOf(k)>=0)||(s&&!c&&!a&&k==='escape')||(a&&!c&&(k==='f'||k==='e'||k==='home')))e.preventDefault();},true);)js";

// What a page's session is set up with: the page's messages, new windows,
// dialogs and its own document requests (to refuse navigations before they
// load) come to us.
std::vector<std::pair<std::string, nlohmann::json>> PageSetup()
{
  return {{"Page.enable", nlohmann::json::object()},
          {"Runtime.enable", nlohmann::json::object()},
          {"Runtime.addBinding", {{"name", kBindingName}}},
          {"Page.addScriptToEvaluateOnNewDocument", {{"source", kMessageShim}}},
          {"Fetch.enable",
           {{"patterns", {{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}}}}}};
}

// How long a closed app window may take to be replaced.
constexpr std::chrono::seconds kReopenWait{20};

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

const nlohmann::json& Member(const nlohmann::json& object, const char* name)
{
  static const nlohmann::json kNone;
  if (!object.is_object())
    return kNone;
  const auto found = object.find(name);
  return found == object.end() ? kNone : *found;
}

std::string Text(const nlohmann::json& object, const char* name)
{
  const nlohmann::json& value = Member(object, name);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Calls every handler of a table on copies: a handler may change the table.
template <class Handler, class... Args>
void RaiseAll(const std::map<BrowserEventToken, Handler>& handlers, Args&... args)
{
  std::vector<Handler> copies;
  for (const auto& entry : handlers)
    copies.push_back(entry.second);
  for (Handler& handler : copies)
    handler(args...);
}

// Sends the commands in order; `done` hears whether every one succeeded once
// all have answered (the domains of a session may answer out of order).
void SendAll(DevToolsPipe& pipe, const std::string& session,
             std::vector<std::pair<std::string, nlohmann::json>> commands, std::function<void(bool)> done)
{
  struct Tally
  {
    std::size_t open = 0;
    bool failed = false;
  };
  auto tally = std::make_shared<Tally>();
  tally->open = commands.size();
  for (auto& command : commands)
    pipe.Send(command.first, std::move(command.second), session, [tally, done](const nlohmann::json* result) {
      if (result == nullptr)
        tally->failed = true;
      if (--tally->open == 0)
        done(!tally->failed);
    });
}

class ChromiumDeferral final : public BrowserDeferral
{
public:
  explicit ChromiumDeferral(std::function<void()> answer) : send(std::move(answer)) {}
  bool Complete() override
  {
    if (!send)
      return false;
    std::function<void()> call = std::move(send);
    send = nullptr;
    call();
    return true;
  }

private:
  std::function<void()> send;
};

class ChromiumScriptDialog final : public ScriptDialogArgs, public std::enable_shared_from_this<ChromiumScriptDialog>
{
public:
  ChromiumScriptDialog(std::weak_ptr<DevToolsPipe> connection, std::string sessionId, int dialogKind, std::string text,
                       std::string defaultPrompt, bool browserShowsIt)
      : pipe(std::move(connection)), session(std::move(sessionId)), kind(dialogKind), message(std::move(text)),
        defaultText(std::move(defaultPrompt)), shownByBrowser(browserShowsIt)
  {
  }
  bool ShownByBrowser() override { return shownByBrowser; }
  int Kind() override { return kind; }
  std::optional<std::string> Message() override { return message; }
  std::optional<std::string> DefaultText() override { return defaultText; }
  bool SetResultText(const std::string& text) override
  {
    resultText = text;
    return true;
  }
  bool Accept() override
  {
    accepted = true;
    return true;
  }
  std::shared_ptr<BrowserDeferral> GetDeferral() override
  {
    if (!deferral)
    {
      std::weak_ptr<ChromiumScriptDialog> self = weak_from_this();
      deferral = std::make_shared<ChromiumDeferral>([self] {
        if (auto dialog = self.lock())
          dialog->Answer();
      });
    }
    return deferral;
  }
  // The answer goes to the page when no handler deferred it; a dialog the
  // browser shows is answered by the user there.
  void AnswerUnlessDeferred()
  {
    if (!deferral && !shownByBrowser)
      Answer();
  }

private:
  void Answer()
  {
    if (answered)
      return;
    answered = true;
    if (auto connection = pipe.lock())
      connection->Send("Page.handleJavaScriptDialog", {{"accept", accepted}, {"promptText", resultText}}, session);
  }

  std::weak_ptr<DevToolsPipe> pipe;
  std::string session;
  int kind;
  std::string message;
  std::string defaultText;
  std::string resultText;
  bool shownByBrowser;
  bool accepted = false;
  bool answered = false;
  std::shared_ptr<ChromiumDeferral> deferral;
};

} // namespace

class ChromiumDownload final : public DownloadOperation
{
public:
  std::int64_t TotalBytesToReceive() override { return totalBytes; }
  std::int64_t BytesReceived() override { return bytesReceived; }
  // DevTools reports neither: see the header.
  std::string MimeType() override { return {}; }
  std::string ContentDisposition() override { return {}; }
  std::string ResultFilePath() override { return resultPath; }
  int State() override { return state; }
  std::optional<BrowserEventToken> AddBytesReceivedChanged(Handler handler) override
  {
    bytesHandlers[nextToken] = std::move(handler);
    return nextToken++;
  }
  bool RemoveBytesReceivedChanged(BrowserEventToken token) override { return bytesHandlers.erase(token) != 0; }
  std::optional<BrowserEventToken> AddStateChanged(Handler handler) override
  {
    stateHandlers[nextToken] = std::move(handler);
    return nextToken++;
  }
  bool RemoveStateChanged(BrowserEventToken token) override { return stateHandlers.erase(token) != 0; }

  void Raise(bool stateChanged)
  {
    DownloadOperation& self = *this;
    RaiseAll(stateChanged ? stateHandlers : bytesHandlers, self);
  }

  std::string guid;
  std::string savedPath; // where the browser writes it (named by its guid)
  std::string resultPath;
  bool cancelled = false;
  std::int64_t totalBytes = -1;
  std::int64_t bytesReceived = 0;
  int state = kDownloadInProgress;

private:
  std::map<BrowserEventToken, Handler> bytesHandlers;
  std::map<BrowserEventToken, Handler> stateHandlers;
  BrowserEventToken nextToken = 1;
};

namespace
{

class ChromiumDownloadStarting final : public DownloadStartingArgs
{
public:
  explicit ChromiumDownloadStarting(std::shared_ptr<ChromiumDownload> started) : download(std::move(started)) {}
  bool SetHandled(bool) override { return true; } // there is no download interface to hide
  std::shared_ptr<DownloadOperation> Operation() override { return download; }
  bool SetCancel(bool cancel) override
  {
    download->cancelled = cancel;
    return true;
  }
  std::string ResultFilePath() override { return download->resultPath; }
  bool SetResultFilePath(const std::string& path) override
  {
    download->resultPath = path;
    return true;
  }

private:
  std::shared_ptr<ChromiumDownload> download;
};

// Moves the finished file to `to` unless something is there already (across
// file systems by copying into a file made for it).
MoveResult MoveWithoutReplacing(const std::string& from, const std::string& to)
{
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return MoveResult::moved;
  if (errno == EEXIST)
    return MoveResult::nameTaken;
  if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
    return MoveResult::failed;
  // A file system without the flag: a second link fails on a taken name.
  if (errno != EXDEV && ::link(from.c_str(), to.c_str()) == 0)
  {
    ::unlink(from.c_str());
    return MoveResult::moved;
  }
  if (errno == EEXIST)
    return MoveResult::nameTaken;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return MoveResult::failed;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0)
  {
    const bool taken = errno == EEXIST;
    ::close(in);
    return taken ? MoveResult::nameTaken : MoveResult::failed;
  }
  char buffer[65536];
  bool copied = true;
  for (ssize_t got; copied && (got = ::read(in, buffer, sizeof buffer)) != 0;)
    copied = got > 0 && ::write(out, buffer, std::size_t(got)) == got;
  ::close(in);
  copied = ::close(out) == 0 && copied;
  if (!copied)
  {
    ::unlink(to.c_str());
    return MoveResult::failed;
  }
  ::unlink(from.c_str());
  return MoveResult::moved;
}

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

// --- browser ---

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
    if (!webMessages || Text(params, "name") != kBindingName ||
        pageContexts.count(Member(params, "executionContextId").dump()) == 0)
      return;
    std::string json = Text(params, "payload");
    RaiseAll(messageHandlers, json);
  }
  else if (method == "Runtime.executionContextCreated")
  {
    const nlohmann::json& context = Member(params, "context");
    const nlohmann::json& aux = Member(context, "auxData");
    if (Text(aux, "frameId") == target && Member(aux, "isDefault") == true)
      pageContexts.insert(Member(context, "id").dump());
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
    const nlohmann::json& frame = Member(params, "frame");
    if (Text(frame, "id") == target)
    {
      lastCommitFailed = !Text(frame, "unreachableUrl").empty();
      if (!lastCommitFailed)
        pageAddress = Text(frame, "url");
    }
  }
  else if (method == "Page.loadEventFired")
  {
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
    NavigationStartingArgs args{url, false};
    RaiseAll(startingHandlers, args);
    if (closed || !args.cancel)
      return;
    bool success = false;
    RaiseAll(completedHandlers, success);
  }
  else if (method == "Page.windowOpen")
  {
    NewWindowRequestedArgs args{Text(params, "url"), false, Member(params, "userGesture") == true};
    RaiseAll(newWindowHandlers, args);
    // Handled or not, the window itself is closed by the environment.
  }
  else if (method == "Page.javascriptDialogOpening")
  {
    OnDialogOpening(params);
  }
}

void ChromiumBrowserCore::OnRequestPaused(const nlohmann::json& params)
{
  const std::string requestId = Text(params, "requestId");
  const std::string url = Text(Member(params, "request"), "url");
  // Only the page's own documents navigate it; frames and the page's
  // NavigateToString (already raised) go on.
  if (Text(params, "resourceType") != "Document" || Text(params, "frameId") != target || url == ownNavigation)
  {
    Send("Fetch.continueRequest", {{"requestId", requestId}});
    return;
  }
  NavigationStartingArgs args{url, false};
  RaiseAll(startingHandlers, args);
  if (closed)
    return;
  if (!args.cancel)
  {
    Send("Fetch.continueRequest", {{"requestId", requestId}});
    return;
  }
  // Cancelled before anything was loaded; WebView2 then completes the
  // navigation unsuccessfully.
  Send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}});
  bool success = false;
  RaiseAll(completedHandlers, success);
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
      environment->Windowed() && Member(params, "hasBrowserHandler") == true);
  std::shared_ptr<ScriptDialogArgs> args = dialog;
  RaiseAll(dialogHandlers, args);
  dialog->AnswerUnlessDeferred();
}

void ChromiumBrowserCore::OnDownloadWillBegin(const nlohmann::json& params)
{
  if (closed)
    return;
  auto download = std::make_shared<ChromiumDownload>();
  download->guid = Text(params, "guid");
  const std::string folder = environment->DownloadFolder();
  download->savedPath = folder + "/" + download->guid;
  std::string name = std::filesystem::path(Text(params, "suggestedFilename")).filename().string();
  download->resultPath = folder + "/" + (name.empty() ? std::string("download") : name);
  ChromiumDownloadStarting args(download);
  RaiseAll(downloadHandlers, args);
  if (download->cancelled)
  {
    environment->Pipe().Send("Browser.cancelDownload", {{"guid", download->guid}});
    return;
  }
  downloads[download->guid] = download;
}

void ChromiumBrowserCore::OnDownloadProgress(const nlohmann::json& params)
{
  const auto found = downloads.find(Text(params, "guid"));
  if (found == downloads.end())
    return;
  const std::shared_ptr<ChromiumDownload> download = found->second;
  const double total = Member(params, "totalBytes").is_number() ? params["totalBytes"].get<double>() : 0.0;
  const double received = Member(params, "receivedBytes").is_number() ? params["receivedBytes"].get<double>() : 0.0;
  download->totalBytes = total > 0.0 ? static_cast<std::int64_t>(total) : -1;
  const std::string state = Text(params, "state");
  if (static_cast<std::int64_t>(received) != download->bytesReceived)
  {
    download->bytesReceived = static_cast<std::int64_t>(received);
    download->Raise(false);
  }
  if (state == "inProgress")
    return;
  downloads.erase(found);
  std::string saved;
  if (state == "completed" &&
      !(saved = MoveToFreeName(download->savedPath, download->resultPath, MoveWithoutReplacing)).empty())
  {
    download->resultPath = saved;
    download->state = kDownloadCompleted;
  }
  else
  {
    std::error_code error;
    std::filesystem::remove(download->savedPath, error);
    download->state = kDownloadInterrupted;
  }
  download->Raise(true);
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

void ChromiumBrowserCore::Reopen(const std::string& targetId, const std::string& sessionId)
{
  target = targetId;
  session = sessionId;
  pageContexts.clear();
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
  RaiseAll(failedHandlers);
}

// --- controller ---

ChromiumController::~ChromiumController()
{
  Close();
}

bool ChromiumController::SetVisible(bool visible)
{
  if (core->Closed())
    return false;
  if (window)
  {
    window->Show(visible);
    return true;
  }
  // Nothing to hide: a headless page has no window (see the header).
  return visible;
}

bool ChromiumController::SetBounds(const Rect& bounds)
{
  if (core->Closed())
    return false;
  Fit(bounds);
  return true;
}

void ChromiumController::Fit(const Rect& bounds)
{
  if (!window)
  {
    core->SetViewport(bounds, zoomFactor);
    return;
  }
  // The window's size is the page's; the zoom lays it out anew on top of
  // the screen's own scale.
  window->Place(bounds);
  core->SetPageZoom(bounds, window->ScreenScale(), zoomFactor);
}

bool ChromiumController::SetBoundsAndZoomFactor(const Rect& bounds, double zoom)
{
  if (core->Closed() || !(zoom > 0.0))
    return false;
  zoomFactor = zoom;
  Fit(bounds);
  return true;
}

bool ChromiumController::SetDefaultBackgroundColor(const BrowserColor& color)
{
  return core->SetBackground(color);
}

bool ChromiumController::Close()
{
  if (core->Closed())
    return false;
  core->Close();
  return true;
}

} // namespace platform::chromium

namespace platform::chromium
{

// --- environment ---

ChromiumEnvironment::ChromiumEnvironment(std::shared_ptr<DevToolsPipe> connection, std::string downloadFolder)
    : pipe(std::move(connection)), downloads(std::move(downloadFolder))
{
}

void ChromiumEnvironment::Listen()
{
  std::weak_ptr<ChromiumEnvironment> self = weak_from_this();
  pipe->OnEvents("", [self](const std::string& method, const nlohmann::json& params) {
    if (auto environment = self.lock())
      environment->OnBrowserEvent(method, params);
  });
  pipe->OnDeath([self] {
    auto environment = self.lock();
    if (!environment)
      return;
    std::vector<std::shared_ptr<ChromiumBrowserCore>> open;
    for (const auto& entry : environment->browsers)
      if (auto browser = entry.second.lock())
        open.push_back(browser);
    for (const auto& browser : open)
      browser->OnProcessFailed();
    auto waiting = std::move(environment->requests);
    environment->requests.clear();
    for (WindowRequest& request : waiting)
      environment->Fail(request);
  });
}

void ChromiumEnvironment::OnBrowserEvent(const std::string& method, const nlohmann::json& params)
{
  if (method == "Target.attachedToTarget")
  {
    // Every new target arrives paused, before it loads anything.
    // (A controller's own attachment arrives here too, running: left be.)
    if (Member(params, "waitingForDebugger") == true)
      OnNewTarget(Member(params, "targetInfo"), Text(params, "sessionId"));
  }
  else if (method == "Target.detachedFromTarget")
  {
    // A page of ours whose session ends while the browser lives: its
    // window was closed (a key, the window manager, the page itself).
    const std::string targetId = Text(params, "targetId");
    refused.erase(targetId);
    const auto found = browsers.find(targetId);
    if (found == browsers.end())
      return;
    if (auto browser = found->second.lock(); browser && browser->SessionId() == Text(params, "sessionId"))
      browser->OnTargetLost();
  }
  else if (method == "Browser.downloadWillBegin")
  {
    if (auto browser = BrowserOfFrame(Text(params, "frameId")))
      browser->OnDownloadWillBegin(params);
  }
  else if (method == "Browser.downloadProgress")
  {
    std::vector<std::shared_ptr<ChromiumBrowserCore>> open;
    for (const auto& entry : browsers)
      if (auto browser = entry.second.lock())
        open.push_back(browser);
    for (const auto& browser : open)
      browser->OnDownloadProgress(params);
  }
}

void ChromiumEnvironment::OnNewTarget(const nlohmann::json& info, const std::string& session)
{
  const std::string targetId = Text(info, "targetId");
  const auto runOn = [&] {
    pipe->Send("Runtime.runIfWaitingForDebugger", nlohmann::json::object(), session);
    pipe->Send("Target.detachFromTarget", {{"sessionId", session}});
  };
  // A window opened by one of the pages (window.open, target=_blank) is
  // reported by its page as a new-window request and closed unseen.
  if (browsers.count(Text(info, "openerId")) != 0)
  {
    Refuse(targetId, session);
    return;
  }
  // Workers, the browser's own views and the like run on.
  const bool devToolsWindow = Text(info, "url").rfind("devtools:", 0) == 0;
  if (Text(info, "type") != "page" && !devToolsWindow)
  {
    runOn();
    return;
  }
  // Ours: made for a controller (which attaches a session of its own), or
  // the browser's first window, not yet taken.
  if (created.erase(targetId) != 0 || !attachedOnce)
  {
    runOn();
    return;
  }
  if (creating > 0)
  {
    held.emplace_back(info, session);
    return;
  }
  // The app window asked for: a new controller's, or the replacement of
  // one closed, for the page it belonged to.
  if (!devToolsWindow && !requests.empty() && requests.front().asked && !requests.front().arrived)
  {
    WindowRequest& request = requests.front();
    request.arrived = true;
    if (!request.reopen)
    {
      runOn();
      AttachRequested(targetId);
      return;
    }
    if (auto browser = request.browser.lock(); browser && !browser->Closed())
    {
      browsers[targetId] = browser;
      browser->Reopen(targetId, session);
      return;
    }
  }
  // A window, tab or DevTools the user opened with the browser's keys:
  // it would show outside the host, where no navigation rule applies.
  if (devToolsWindow && devTools)
  {
    runOn();
    return;
  }
  Refuse(targetId, session);
}

void ChromiumEnvironment::Refuse(const std::string& targetId, const std::string& session)
{
  // Navigations stay refused while it closes: it loads nothing.
  refused.insert(targetId);
  pipe->Send("Fetch.enable", {{"patterns", {{{"urlPattern", "*"}, {"requestStage", "Request"}}}}}, session);
  pipe->Send("Target.closeTarget", {{"targetId", targetId}});
  pipe->Send("Runtime.runIfWaitingForDebugger", nlohmann::json::object(), session);
}

void ChromiumEnvironment::Create(nlohmann::json params, std::function<void(const std::string&)> done)
{
  ++creating;
  std::shared_ptr<ChromiumEnvironment> self = shared_from_this();
  pipe->Send("Target.createTarget", std::move(params), {}, [self, done](const nlohmann::json* result) {
    const std::string targetId = result == nullptr ? std::string() : Text(*result, "targetId");
    if (!targetId.empty())
      self->created.insert(targetId);
    if (--self->creating == 0)
    {
      const auto arrived = std::move(self->held);
      self->held.clear();
      for (const auto& [info, session] : arrived)
        self->OnNewTarget(info, session);
    }
    done(targetId);
  });
}

bool ChromiumEnvironment::Reopen(const std::shared_ptr<ChromiumBrowserCore>& browser,
                                 const std::shared_ptr<ChromiumWindow>& shownIn)
{
  if (!Windowed() || !pipe->Alive())
    return false;
  WindowRequest request;
  request.window = shownIn;
  request.browser = browser;
  request.reopen = true;
  requests.push_back(std::move(request)); // asked for at the next turn
  return true;
}

void ChromiumEnvironment::Fail(WindowRequest& request)
{
  if (request.reopen)
  {
    if (auto browser = request.browser.lock())
      browser->OnProcessFailed();
  }
  else if (ControllerCompletion done = std::move(request.done))
  {
    request.done = nullptr;
    done(nullptr);
  }
}

void ChromiumEnvironment::ServeRequests()
{
  const auto now = std::chrono::steady_clock::now();
  while (!requests.empty())
  {
    WindowRequest& request = requests.front();
    if (!request.asked)
    {
      request.asked = true;
      request.until = now + kReopenWait;
      if (!request.reopen && !firstTaken)
      {
        firstTaken = true;
        TakeFirstWindow();
        return;
      }
      // Windows of the browser's own class: asked of the running browser,
      // as a second start with its profile does.
      if (pipe->OpenAppWindow())
        return;
      request.failed = true;
    }
    const auto browser = request.browser.lock();
    const bool gone = request.arrived && !request.done && !request.attaching && (!browser || browser->Closed());
    const bool settled = request.arrived && request.window->Embedded();
    if (!settled && !gone && !request.failed && now < request.until)
      return;
    WindowRequest finished = std::move(request);
    requests.pop_front();
    if (!settled && !gone)
      Fail(finished);
  }
}

void ChromiumEnvironment::TakeFirstWindow()
{
  // The page of the browser's own app window, when it still has one; else
  // a window asked for as for any later controller.
  requests.front().arrived = true;
  std::shared_ptr<ChromiumEnvironment> self = shared_from_this();
  pipe->Send("Target.getTargets", nlohmann::json::object(), {}, [self](const nlohmann::json* found) {
    self->attachedOnce = true;
    if (self->requests.empty() || self->requests.front().reopen)
      return;
    const nlohmann::json infos = found == nullptr ? nlohmann::json() : Member(*found, "targetInfos");
    if (infos.is_array())
      for (const nlohmann::json& info : infos)
        if (Text(info, "type") == "page" && self->browsers.count(Text(info, "targetId")) == 0 &&
            self->refused.count(Text(info, "targetId")) == 0)
        {
          self->AttachRequested(Text(info, "targetId"));
          return;
        }
    WindowRequest& request = self->requests.front();
    request.arrived = false;
    if (!self->pipe->OpenAppWindow())
      request.failed = true;
  });
}

void ChromiumEnvironment::AttachRequested(const std::string& targetId)
{
  WindowRequest& request = requests.front();
  ControllerCompletion done = std::move(request.done);
  request.done = nullptr;
  request.attaching = true;
  std::shared_ptr<ChromiumEnvironment> self = shared_from_this();
  const std::shared_ptr<ChromiumWindow> window = request.window;
  Attach(targetId, window, [self, window, done](std::shared_ptr<BrowserController> made) {
    for (WindowRequest& asked : self->requests)
      if (asked.window == window)
      {
        asked.attaching = false;
        asked.failed = made == nullptr;
        if (made)
          asked.browser = std::static_pointer_cast<ChromiumBrowserCore>(made->CoreWebView());
      }
    if (done)
      done(std::move(made));
  });
}

std::shared_ptr<ChromiumBrowserCore> ChromiumEnvironment::BrowserOfFrame(const std::string& frameId) const
{
  // A frame of a page is not its target; the newest page then stands in.
  const auto found = browsers.find(frameId);
  if (found != browsers.end())
    return found->second.lock();
  return NewestBrowser();
}

std::shared_ptr<ChromiumBrowserCore> ChromiumEnvironment::NewestBrowser() const
{
  const auto found = browsers.find(newestTarget);
  return found == browsers.end() ? nullptr : found->second.lock();
}

bool ChromiumEnvironment::CreateController(WindowHandle parentWindow, ControllerCompletion done)
{
  if (!pipe->Alive())
    return false;
  std::shared_ptr<ChromiumEnvironment> self = shared_from_this();
  if (windowClass.empty())
  {
    Create({{"url", "about:blank"}},
           [self, done](const std::string& targetId) { self->Attach(targetId, nullptr, done); });
    return true;
  }
  // Windowed: an app window of its own, embedded in the parent.
  WindowRequest request;
  request.window = std::make_shared<ChromiumWindow>(
      windowClass, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parentWindow)));
  request.done = std::move(done);
  requests.push_back(std::move(request)); // asked for at the next turn
  return true;
}

void ChromiumEnvironment::Attach(const std::string& targetId, std::shared_ptr<ChromiumWindow> window,
                                 ControllerCompletion done)
{
  if (targetId.empty())
  {
    done(nullptr);
    return;
  }
  std::shared_ptr<ChromiumEnvironment> self = shared_from_this();
  pipe->Send("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, {},
             [self, done, targetId, window](const nlohmann::json* attached) {
               const std::string sessionId = attached == nullptr ? std::string() : Text(*attached, "sessionId");
               if (sessionId.empty())
               {
                 self->pipe->Send("Target.closeTarget", {{"targetId", targetId}});
                 done(nullptr);
                 return;
               }
               auto browser = std::make_shared<ChromiumBrowserCore>(self, targetId, sessionId);
               self->browsers[targetId] = browser;
               self->newestTarget = targetId;
               std::weak_ptr<ChromiumBrowserCore> weak = browser;
               self->pipe->OnEvents(sessionId, [weak](const std::string& method, const nlohmann::json& params) {
                 if (auto core = weak.lock())
                   core->OnEvent(method, params);
               });
               self->attachedOnce = true;
               browser->SetWindow(window);
               SendAll(*self->pipe, sessionId, PageSetup(), [self, browser, window, done](bool ok) {
                 if (!ok)
                 {
                   browser->Close();
                   done(nullptr);
                   return;
                 }
                 if (window)
                   self->windows.push_back(window); // embedded and served by Poll
                 done(std::make_shared<ChromiumController>(browser, window));
               });
             });
}

bool ChromiumEnvironment::WindowsPending() const
{
  return !requests.empty() ||
         std::any_of(windows.begin(), windows.end(), [](const std::weak_ptr<ChromiumWindow>& weak) {
           auto window = weak.lock();
           return window && !window->Embedded();
         });
}

void ChromiumEnvironment::AddDescriptors(std::vector<int>& descriptors) const
{
  for (const auto& weak : windows)
    if (auto window = weak.lock(); window && window->Embedded() && window->Descriptor() >= 0)
      descriptors.push_back(window->Descriptor());
}

void ChromiumEnvironment::EmbedWindows()
{
  // Only the window asked for last is looked for, once its target came:
  // any other of the browser's class belongs to another page.
  const ChromiumWindow* sought =
      !requests.empty() && requests.front().arrived ? requests.front().window.get() : nullptr;
  std::erase_if(windows, [sought](const std::weak_ptr<ChromiumWindow>& weak) {
    auto window = weak.lock();
    if (window && (window->Embedded() || window.get() == sought) && window->TryEmbed())
      window->ProcessEvents();
    return !window;
  });
  ServeRequests();
}

// --- engine ---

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
  std::filesystem::create_directories(base, error);
  if (!userDataFolder.empty())
  {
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
    if (use == DevToolsPipe::ProfileUse::none && !HeldByAnotherProcess(lasting))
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
  // The browser writes downloads here, named by their id, until they end.
  // The lasting profile is this browser's alone now (fresh ones are left
  // with their whole profile): what its folder still holds, a host that
  // ended in the middle of a download left.
  const std::string downloads = profile + "/downloads";
  if (!temporary)
    std::filesystem::remove_all(downloads, error);
  std::filesystem::create_directories(downloads, error);

  // A windowed browser gets a class of its own, to be told from others.
  LaunchOptions options = launch;
  if (options.embedded && !options.headless)
    options.windowClass = "LyranexusEditor-" + std::to_string(::getpid()) + "-" + std::to_string(++browserCount);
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
  auto start = std::make_shared<Starting>(Starting{pipe, downloads, options.windowClass, userDataFolder, {}, false});
  start->done.push_back(std::move(done));
  starting.push_back(start);
  // The first answers tell that the browser is up; until then the engine
  // holds it (a browser that dies or stays silent completes with null).
  SendAll(*pipe, {},
          {{"Browser.setDownloadBehavior",
            {{"behavior", "allowAndName"}, {"downloadPath", downloads}, {"eventsEnabled", true}}},
           {"Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}}},
          [this, start](bool ok) {
            // From now on the environment (or nobody) owns the browser.
            std::shared_ptr<DevToolsPipe> started = std::move(start->pipe);
            std::shared_ptr<ChromiumEnvironment> environment;
            if (ok)
            {
              environment = std::make_shared<ChromiumEnvironment>(std::move(started), start->downloads);
              environment->SetWindowClass(start->windowClass);
              environment->Listen();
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
