#include "webview/EmbeddedBrowser.h"

#include "platform/ClockService.h"
#include "platform/Dialogs.h"
#include "platform/FolderService.h"
#include "platform/ShellService.h"
#include "platform/WindowSystem.h"
#include "webview/Navigation.h"
#include "webview/PromptDialog.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

const char* const kSendMessageScript = R"js(function IPlugSendMsg(m) {window.chrome.webview.postMessage(m)};)js";
const char* const kKeyDownScript =
    R"js(document.addEventListener('keydown', function(e) { if(document.activeElement.type != "text") { IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey, 'C': e.ctrlKey, 'A': e.altKey, 'isUp': false}); }});)js";
const char* const kKeyUpScript =
    R"js(document.addEventListener('keyup', function(e) { if(document.activeElement.type != "text") { IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey, 'C': e.ctrlKey, 'A': e.altKey, 'isUp': true}); }});)js";

namespace
{

// The oldest browser runtime whose features the plug-in relies on.
constexpr const char* kTargetBrowserVersion = "131.0.2903.40";

bool StartsWith(std::string_view text, std::string_view prefix)
{
  return text.substr(0, prefix.size()) == prefix;
}

// The browser's stored data (cookies, local storage, caches) outlasts the
// editor and the host, shared by every instance of the plug-in.
std::string UserDataFolder()
{
  // The settings folder is made first, closed to other users, before the
  // browser makes its data folder inside. Without the application-data
  // folder the engine keeps its own default rather than a folder at the
  // root of the drive.
  std::string folder = SettingsFolder();
  if (folder.empty())
    return {};
  if (folder.back() != platform::kPathSeparator)
    folder += platform::kPathSeparator;
  folder += "WebViewCache";
  return folder;
}

// The top-level window that holds `window` (GetAncestor with GA_ROOT).
platform::WindowHandle RootAncestor(platform::WindowHandle window)
{
  platform::WindowSystem& windows = platform::Windows();
  if (!windows.IsWindow(window))
    return nullptr;
  platform::WindowHandle root = window;
  for (platform::WindowHandle up = windows.GetParent(root); up != nullptr; up = windows.GetParent(up))
    root = up;
  return root;
}

// Counts a page's request into its run of requests, each within `gapMs` of
// the one before; false once the run is longer than `limit`: the page is
// flooding. A refused request still extends the run, so a page that keeps
// asking stays refused until it has been quiet for a while.
bool AdmitRequest(std::uint64_t& last, std::size_t& run, std::size_t limit, std::uint64_t gapMs)
{
  const std::uint64_t now = platform::Clock().TickCount();
  run = run > 0 && now - last < gapMs ? run + 1 : 1;
  last = now;
  return run <= limit;
}

} // namespace

platform::Rect ScaledBrowserBounds(float scale, float x, float y, float width, float height)
{
  platform::Rect rect;
  rect.left = static_cast<std::int32_t>(std::ceil(scale * x));
  rect.top = static_cast<std::int32_t>(std::ceil(scale * y));
  rect.right = static_cast<std::int32_t>(std::ceil(scale * (x + width))) + 1;
  rect.bottom = static_cast<std::int32_t>(std::ceil(scale * (y + height))) + 1;
  return rect;
}

// ---------------------------------------------------------------------------
// Life and creation

EmbeddedBrowser::EmbeddedBrowser(WebView& view) : owner(view) {}

EmbeddedBrowser::~EmbeddedBrowser()
{
  // Creation callbacks and drains still under way become inert first.
  *alive = false;
  DestroyBrowser();
}

platform::WindowHandle EmbeddedBrowser::CreateBrowser(platform::WindowHandle parent)
{
  RemoveNotice(); // what a browser before this one left said
  parentWindow = parent;
  const std::uint64_t started = ++creation;

  platform::BrowserEnvironmentOptions options;
  options.targetCompatibleBrowserVersion = kTargetBrowserVersion;
  options.allowSingleSignOnUsingOsPrimaryAccount = false;
  options.exclusiveUserDataFolderAccess = false;
  options.customCrashReportingEnabled = false;

  // Without a runtime the call fails at once: the sequence stops there and
  // the plug-in window tells the user why it shows no page.
  std::shared_ptr<bool> share = alive;
  const bool pending = platform::Browsers().CreateEnvironment(
      UserDataFolder(), options, [this, share, started](std::shared_ptr<platform::BrowserEnvironment> created) {
        // Nothing of this object may be touched before `share` says it lives.
        if (!*share || started != creation)
          return;
        OnEnvironmentCreated(std::move(created), started);
      });
  if (!pending)
    CreationFailed(FailureNotice(kNoRuntimeNotice));
  return parent;
}

void EmbeddedBrowser::OnEnvironmentCreated(std::shared_ptr<platform::BrowserEnvironment> created, std::uint64_t started)
{
  if (!created)
  {
    CreationFailed(FailureNotice(kNoRuntimeNotice));
    return;
  }
  environment = std::move(created);
  std::shared_ptr<bool> share = alive;
  const bool pending = environment->CreateController(
      parentWindow, [this, share, started](std::shared_ptr<platform::BrowserController> made) {
        if (!*share || started != creation)
          return;
        OnControllerCreated(std::move(made));
      });
  // A controller that cannot even be asked for is a failed creation too:
  // the next open of the editor tries again.
  if (!pending)
  {
    environment.reset();
    CreationFailed(FailureNotice(kBrowserStoppedNotice));
  }
}

void EmbeddedBrowser::OnControllerCreated(std::shared_ptr<platform::BrowserController> created)
{
  if (created)
  {
    controller = std::move(created);
    browser = controller->CoreWebView();
  }
  if (!browser)
  {
    // A browser that could not place its page: said as a stopped one, so
    // that the next open of the editor tries again.
    if (controller)
      controller->Close();
    controller.reset();
    environment.reset();
    CreationFailed(FailureNotice(kBrowserStoppedNotice));
    return;
  }

  controller->SetVisible(visible);

  platform::BrowserSettings settings;
  settings.scriptEnabled = true;
  settings.defaultScriptDialogsEnabled = false; // answered by AnswerScriptDialog
  settings.webMessageEnabled = true;
  settings.defaultContextMenusEnabled = owner.DevToolsEnabled();
  settings.devToolsEnabled = owner.DevToolsEnabled();
  // The browser's own keys and gestures would reload, print, search or zoom
  // the app behind the plug-in's back (its zoom is the plug-in's own);
  // editing keys stay.
  settings.browserAcceleratorKeysEnabled = false;
  settings.zoomControlEnabled = false;
  settings.statusBarEnabled = false;
  settings.swipeNavigationEnabled = false;
  settings.pinchZoomEnabled = false;
  settings.generalAutofillEnabled = false;
  browser->ApplySettings(settings);

  browser->AddScriptToExecuteOnDocumentCreated(kSendMessageScript);
  browser->AddScriptToExecuteOnDocumentCreated(kKeyDownScript);
  browser->AddScriptToExecuteOnDocumentCreated(kKeyUpScript);

  RegisterEventHandlers();

  if (transparentBackground)
    controller->SetDefaultBackgroundColor({0, 0, 0, 0});

  // Drawn at the editor's scale, not the monitor's by the engine's own count.
  controller->SetRasterizationScale(scale);
  controller->SetBounds(bounds);
  owner.OnBrowserReady();
}

std::string EmbeddedBrowser::FailureNotice(const char* unknownCause)
{
  const platform::BrowserFailure failure = platform::Browsers().LastFailure();
  switch (failure.kind)
  {
  case platform::BrowserFailureKind::noRuntime: return kNoRuntimeNotice;
  case platform::BrowserFailureKind::unusableThread: return kUnusableThreadNotice;
  case platform::BrowserFailureKind::folderInUse: return kFolderInUseNotice;
  case platform::BrowserFailureKind::folderNotWritable: return kFolderNotWritableNotice;
  case platform::BrowserFailureKind::other:
  {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(failure.code) & 0xFFFFFFFFul);
    return std::string(kOtherFailureNotice) + code;
  }
  case platform::BrowserFailureKind::unknown: break;
  }
  return unknownCause;
}

void EmbeddedBrowser::CreationFailed(const std::string& notice)
{
  // The window says why it shows no page, and the owner hears that this
  // browser is gone: the next open of the editor starts a new one (after
  // the user installed the runtime, say, as the notice asks).
  ShowNotice(notice);
  owner.OnBrowserStopped();
}

void EmbeddedBrowser::ShowNotice(const std::string& text)
{
  if (noticeWindow != nullptr || parentWindow == nullptr)
    return;
  noticeWindow = platform::Windows().CreateNotice(parentWindow, bounds, text);
}

void EmbeddedBrowser::RemoveNotice()
{
  if (noticeWindow == nullptr)
    return;
  platform::Windows().Destroy(noticeWindow);
  noticeWindow = nullptr;
}

void EmbeddedBrowser::DestroyBrowser()
{
  ++creation;
  reloadWhenShown = false;
  RemoveNotice();
  deferred.Clear();
  if (controller)
    controller->Close();
  controller.reset();
  browser.reset();
  environment.reset();
}

// ---------------------------------------------------------------------------
// Operations

void EmbeddedBrowser::SetBrowserBounds(float x, float y, float width, float height, float zoom)
{
  // The editor's sizes are the host's pixels already: the screen's scale is
  // in them, and must not be applied a second time.
  bounds = ScaledBrowserBounds(1.0f, x, y, width, height);
  if (controller)
    controller->SetBoundsAndZoomFactor(bounds, zoom);
  if (noticeWindow != nullptr)
    platform::Windows().SetBounds(noticeWindow, bounds);
}

void EmbeddedBrowser::SetBrowserVisible(bool show)
{
  if (controller)
    controller->SetVisible(show);
  else
    visible = show;
  if (show && reloadWhenShown && browser)
  {
    reloadWhenShown = false;
    browser->Reload();
  }
}

void EmbeddedBrowser::SetBrowserScale(float editorScale)
{
  scale = editorScale;
  if (controller)
    controller->SetRasterizationScale(scale);
}

void EmbeddedBrowser::NotifyBrowserMoved()
{
  if (controller)
    controller->NotifyParentWindowPositionChanged();
}

void EmbeddedBrowser::RunScript(const std::string& scriptUtf8, std::function<void(const std::string&)> onResult)
{
  if (!browser)
    return;
  browser->ExecuteScript(scriptUtf8, [onResult = std::move(onResult)](const std::optional<std::string>& resultJson) {
    if (resultJson && onResult)
      onResult(*resultJson);
  });
}

void EmbeddedBrowser::ShowHtml(const std::string& htmlUtf8)
{
  if (browser && browser->NavigateToString(htmlUtf8))
    ownPageComing = true;
}

// ---------------------------------------------------------------------------
// Engine events

void EmbeddedBrowser::RegisterEventHandlers()
{
  // The engine raises nothing once the controller is closed, and the
  // controller is closed before this object goes: `this` stays valid.
  if (auto token = browser->AddWebMessageReceived(
          [this](const std::string& json, const std::string& source) { OnWebMessage(json, source); }))
    webMessageToken = *token;

  if (auto token = browser->AddScriptDialogOpening(
          [this](const std::shared_ptr<platform::ScriptDialogArgs>& args) { OnScriptDialogOpening(args); }))
    scriptDialogToken = *token;

  if (auto token = browser->AddNavigationStarting(
          [this](platform::NavigationStartingArgs& args) { OnNavigationStarting(args); }))
    navigationStartingToken = *token;

  if (auto token = browser->AddNavigationCompleted([this](bool isSuccess) {
        if (isSuccess)
          owner.OnPageLoaded();
      }))
    navigationCompletedToken = *token;

  if (auto token = browser->AddNewWindowRequested(
          [this](platform::NewWindowRequestedArgs& args) { OnNewWindowRequested(args); }))
    newWindowToken = *token;

  // Only browsers that offer the download event.
  if (auto token =
          browser->AddDownloadStarting([this](platform::DownloadStartingArgs& args) { OnDownloadStarting(args); }))
    downloadStartingToken = *token;

  if (auto token =
          browser->AddProcessFailed([this](platform::BrowserProcessFailure failure) { OnProcessFailed(failure); }))
    processFailedToken = *token;
}

void EmbeddedBrowser::OnProcessFailed(platform::BrowserProcessFailure failure)
{
  switch (failure)
  {
  case platform::BrowserProcessFailure::pageUnresponsive:
    // Also raised while a busy machine (a DAW under load) delays the page,
    // which then recovers with its state: only a user who comes back to
    // the editor gets a fresh page.
    reloadWhenShown = true;
    break;
  case platform::BrowserProcessFailure::pageExited:
    // The engine shows its error page in the editor: the app comes back
    // and asks for its state again, as after any load.
    reloadWhenShown = false;
    Defer([this] {
      if (browser)
        browser->Reload();
    });
    break;
  case platform::BrowserProcessFailure::browserExited:
    // A browser process that dies takes the page with it: the window then
    // says why it is empty, the rest of the plug-in carries on, and the
    // owner makes a new browser when the editor opens again.
    Defer([this] { OnBrowserProcessFailed(); });
    break;
  }
}

void EmbeddedBrowser::OnBrowserProcessFailed()
{
  if (controller)
    controller->Close();
  controller.reset();
  browser.reset();
  environment.reset();
  ShowNotice(kBrowserStoppedNotice);
  owner.OnBrowserStopped();
}

void EmbeddedBrowser::OnWebMessage(const std::string& json, const std::string& source)
{
  // Only the document the browser was let load speaks for the page: not a
  // document of another site that a frame put in its place.
  if (!FromAdmittedDocument(source))
    return;
  // A message over the cap is refused uncopied. The others are copied once
  // and handled after the engine's event has returned; a flood waits in the
  // deferred queue only up to its bounds.
  if (json.size() <= WebView::kMaxPageMessageBytes)
    deferred.DeferBounded([this, text = json] { owner.OnPageMessage(text); }, json.size());
}

bool EmbeddedBrowser::FromAdmittedDocument(const std::string& source) const
{
  if (showingOwnPage || ownPageComing)
    return StartsWith(source, "about:") || StartsWith(source, "data:");
  const std::string origin = AddressOrigin(source);
  return !origin.empty() && origin == admittedOrigin;
}

void EmbeddedBrowser::OnNavigationStarting(platform::NavigationStartingArgs& args)
{
  // The owner's own page, which the browser loads as an about: or data:
  // address: the owner asked for it, the page did not.
  if (ownPageComing && (StartsWith(args.uri, "about:") || StartsWith(args.uri, "data:")))
  {
    ownPageComing = false;
    showingOwnPage = true;
    admittedOrigin.clear();
    return;
  }
  if (owner.AllowNavigation(args.uri))
  {
    ownPageComing = false;
    showingOwnPage = false;
    admittedOrigin = AddressOrigin(args.uri);
    return;
  }
  // Refused: a web or mail link the user followed opens outside instead.
  args.cancel = true;
  OpenOutside(args.uri, args.userInitiated);
}

void EmbeddedBrowser::OnNewWindowRequested(platform::NewWindowRequestedArgs& args)
{
  // No browser window ever opens: web links go to the system's browser,
  // everything else (file:, javascript:, ...) nowhere, and nothing that a
  // document other than the page's own (a frame of another site) asks for.
  args.handled = true;
  if (FromAdmittedDocument(args.source))
    OpenOutside(args.uri, args.userInitiated);
}

void EmbeddedBrowser::OpenOutside(const std::string& uri, bool userInitiated)
{
  // A script cannot open the user's programs on its own, nor again and again.
  if (!userInitiated)
    return;
  if (!(StartsWith(uri, "https://") || StartsWith(uri, "http://") || StartsWith(uri, "mailto:")))
    return;
  if (AdmitRequest(lastShellOpen, shellOpenRun, kShellOpensInARow, kShellOpenGapMs))
    Defer([uri] { platform::Shell().OpenUrl(uri); });
}

void EmbeddedBrowser::OnScriptDialogOpening(const std::shared_ptr<platform::ScriptDialogArgs>& args)
{
  std::shared_ptr<platform::BrowserDeferral> deferral = args->GetDeferral();
  if (!deferral)
    return;
  // A document other than the page's own (a frame of another site) asks
  // nothing of the user: its dialog is dismissed unanswered.
  if (const auto source = args->Source(); source && !FromAdmittedDocument(*source))
  {
    Defer([args, deferral] { deferral->Complete(); });
    return;
  }
  // A page that opens dialog after dialog would keep the user from the
  // host: past a few in a short time they are dismissed unanswered.
  if (!AdmitRequest(lastDialog, dialogRun, kDialogsInARow, kDialogGapMs))
  {
    Defer([args, deferral] { deferral->Complete(); }); // the answer goes out with the arguments
    return;
  }
  // The browser's own dialog is the one the user answers: never a second.
  if (args->ShownByBrowser())
    return;
  Defer([this, args, deferral] {
    AnswerScriptDialog(*args);
    deferral->Complete();
  });
}

void EmbeddedBrowser::AnswerScriptDialog(platform::ScriptDialogArgs& args)
{
  const int kind = args.Kind();
  const std::string message = args.Message().value_or(std::string());
  const std::string defaultText = args.DefaultText().value_or(std::string());

  platform::WindowHandle ownerWindow = RootAncestor(parentWindow);
  if (ownerWindow != nullptr && !platform::Windows().IsVisible(ownerWindow))
    ownerWindow = nullptr;

  switch (kind)
  {
  case platform::kScriptDialogAlert:
    platform::Dialogs().Inform(ownerWindow, message, kScriptDialogCaption);
    args.Accept();
    break;
  case platform::kScriptDialogConfirm:
  case platform::kScriptDialogBeforeUnload:
    if (platform::Dialogs().Confirm(ownerWindow, message, kScriptDialogCaption))
      args.Accept();
    break;
  case platform::kScriptDialogPrompt:
  {
    PromptRequest request{message, defaultText, kScriptDialogCaption, false};
    if (ShowPromptDialog(ownerWindow, request))
    {
      args.SetResultText(request.value);
      args.Accept();
    }
    break;
  }
  default: break;
  }
}

void EmbeddedBrowser::OnDownloadStarting(platform::DownloadStartingArgs& args)
{
  // The engine's own download interface never shows.
  args.SetHandled(true);
  // A download a frame of another site (or any document but the page's own)
  // starts is saved nowhere.
  if (const auto source = args.Source(); source && !FromAdmittedDocument(*source))
  {
    args.SetCancel(true);
    return;
  }
  std::shared_ptr<platform::DownloadOperation> operation = args.Operation();
  if (!operation)
    return;
  operation->TotalBytesToReceive();

  if (!owner.AllowDownloadType(operation->MimeType()))
    args.SetCancel(true);

  operation->ContentDisposition();

  std::string local;
  owner.ChooseDownloadPath(args.ResultFilePath(), local);
  if (local.empty())
    // No path the owner accepts: the file is not saved anywhere else.
    args.SetCancel(true);
  else
    args.SetResultFilePath(local);

  // Each download keeps its own registrations, so that overlapping
  // downloads each remove their own; the members hold the latest pair.
  struct Tokens
  {
    platform::BrowserEventToken bytes = 0;
    platform::BrowserEventToken state = 0;
  };
  auto tokens = std::make_shared<Tokens>();
  std::shared_ptr<bool> share = alive;

  if (auto token = operation->AddBytesReceivedChanged([this, share](platform::DownloadOperation& sender) {
        if (*share)
          owner.OnDownloadProgress(sender.BytesReceived(), sender.TotalBytesToReceive());
      }))
    bytesReceivedToken = tokens->bytes = *token;

  if (auto token = operation->AddStateChanged([this, share, tokens](platform::DownloadOperation& sender) {
        const int state = sender.State();
        if (state != platform::kDownloadInterrupted && state != platform::kDownloadCompleted)
          return;
        sender.RemoveBytesReceivedChanged(tokens->bytes);
        sender.RemoveStateChanged(tokens->state);
        if (!*share)
          return;
        const std::string path = sender.ResultFilePath();
        if (state == platform::kDownloadInterrupted)
          owner.OnDownloadFailed(path);
        else
          owner.OnDownloadFinished(path);
      }))
    stateChangedToken = tokens->state = *token;
}
