#pragma once
// The browser engine (Microsoft WebView2 on Windows): asynchronous creation of
// an environment and of a controller inside a parent window, the browser's
// settings, scripts, pages, visibility and bounds, and the events the editor
// listens to. The objects stand for the engine's reference-counted ones and
// are held by shared_ptr; every method stands for one call of the engine and
// reports its failure as a result. Texts are UTF-8; the backend converts.
// UI thread throughout: the engine completes and raises everything on the
// thread of the parent window.

#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

// Registration token of an event handler (EventRegistrationToken).
using BrowserEventToken = std::int64_t;

// The longest web message the plug-in takes: the largest legitimate one is a
// song image at the plug-in's limit (67,108,863 bytes) in base64, 89,478,484
// characters, inside its JSON message; 64 KiB more leave room for that
// framing. An engine that reads messages itself drops longer ones as they
// arrive, before they are kept whole or parsed.
inline constexpr std::size_t kMaxWebMessageBytes = 89478484 + 65536;

// The environment options the plug-in sets; every other option keeps the
// engine's default.
struct BrowserEnvironmentOptions
{
  std::string targetCompatibleBrowserVersion;
  bool allowSingleSignOnUsingOsPrimaryAccount = false;
  bool exclusiveUserDataFolderAccess = false;
  bool customCrashReportingEnabled = false;
  friend bool operator==(const BrowserEnvironmentOptions&, const BrowserEnvironmentOptions&) = default;
};

// The browser settings the plug-in writes (one setter each).
struct BrowserSettings
{
  bool scriptEnabled = true;
  bool defaultScriptDialogsEnabled = true;
  bool webMessageEnabled = true;
  bool defaultContextMenusEnabled = true;
  bool devToolsEnabled = true;
  // The browser's own features an app may not want; each setter only where
  // the engine offers it, skipped quietly where it does not.
  bool browserAcceleratorKeysEnabled = true; // F5, Ctrl+R, Ctrl+P, Ctrl+F, Ctrl+plus/minus
  bool zoomControlEnabled = true;            // Ctrl+wheel and pinch change the page's zoom
  bool statusBarEnabled = true;
  bool swipeNavigationEnabled = true;
  bool pinchZoomEnabled = true;
  bool generalAutofillEnabled = true;
  friend bool operator==(const BrowserSettings&, const BrowserSettings&) = default;
};

// A colour with alpha, as the default background colour takes it.
struct BrowserColor
{
  std::uint8_t alpha = 0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const BrowserColor&, const BrowserColor&) = default;
};

// Script dialog kinds (COREWEBVIEW2_SCRIPT_DIALOG_KIND).
constexpr int kScriptDialogAlert = 0;
constexpr int kScriptDialogConfirm = 1;
constexpr int kScriptDialogPrompt = 2;
constexpr int kScriptDialogBeforeUnload = 3;

// Download states (COREWEBVIEW2_DOWNLOAD_STATE).
constexpr int kDownloadInProgress = 0;
constexpr int kDownloadInterrupted = 1;
constexpr int kDownloadCompleted = 2;

// What a ProcessFailed reports (COREWEBVIEW2_PROCESS_FAILED_KIND, of the
// kinds the page depends on): the browser process exited (the browser is
// closed for good), the page's render process exited (the engine shows an
// error page; a reload brings the page back), the page stopped answering
// (it may come back by itself, or stay frozen until reloaded).
enum class BrowserProcessFailure
{
  browserExited,
  pageExited,
  pageUnresponsive
};

// Why the latest creation of an environment or controller failed, as far as
// the backend can tell; `code` is the engine's own (an HRESULT on Windows).
enum class BrowserFailureKind
{
  unknown,           // the backend does not say
  noRuntime,         // no browser runtime is installed
  unusableThread,    // the calling thread cannot host the engine (COM apartment)
  folderInUse,       // the user-data folder is in use with other launch settings
  folderNotWritable, // the user-data folder cannot be created or written
  other
};
struct BrowserFailure
{
  BrowserFailureKind kind = BrowserFailureKind::unknown;
  long code = 0;
};

// NavigationStarting: the handler sets `cancel` to stop the navigation.
// `userInitiated` (IsUserInitiated): the user's click or key in the page
// started it, not a script on its own.
struct NavigationStartingArgs
{
  std::string uri;
  bool cancel = false;
  bool userInitiated = false;
};

// NewWindowRequested: `handled` keeps the engine from opening a window.
// `userInitiated` (IsUserInitiated): the user's click or key asked for the
// window, not a script on its own. `source`: the address of the document
// that asked (OriginalSourceFrameInfo's), empty when it cannot be told.
struct NewWindowRequestedArgs
{
  std::string uri;
  bool handled = false;
  bool userInitiated = false;
  std::string source;
};

// A deferral: the event's answer waits until Complete.
class BrowserDeferral
{
public:
  virtual ~BrowserDeferral() = default;
  virtual bool Complete() = 0;
};

// ScriptDialogOpening: alert, confirm, prompt or before-unload. The
// arguments may be kept past the handler together with a deferral.
class ScriptDialogArgs
{
public:
  virtual ~ScriptDialogArgs() = default;
  virtual int Kind() = 0;
  virtual std::optional<std::string> Message() = 0; // nullopt when the engine gave none
  virtual std::optional<std::string> DefaultText() = 0;
  virtual bool SetResultText(const std::string& text) = 0;
  virtual bool Accept() = 0;
  virtual std::shared_ptr<BrowserDeferral> GetDeferral() = 0; // null on failure
  // True when the engine shows this dialog itself, its own dialogs being
  // impossible to turn off: the handler then only decides whether to dismiss
  // it at once (completing the deferral unaccepted); the user's answer to the
  // engine's dialog goes to the page.
  virtual bool ShownByBrowser() { return false; }
  // The address of the document that opened the dialog (get_Uri); nullopt
  // from an engine that does not tell it.
  virtual std::optional<std::string> Source() { return std::nullopt; }
};

// One download in progress.
class DownloadOperation
{
public:
  using Handler = std::function<void(DownloadOperation& sender)>;

  virtual ~DownloadOperation() = default;
  virtual std::int64_t TotalBytesToReceive() = 0; // -1 when unknown
  virtual std::int64_t BytesReceived() = 0;
  virtual std::string MimeType() = 0;
  virtual std::string ContentDisposition() = 0;
  virtual std::string ResultFilePath() = 0;
  virtual int State() = 0;
  virtual std::optional<BrowserEventToken> AddBytesReceivedChanged(Handler handler) = 0;
  virtual bool RemoveBytesReceivedChanged(BrowserEventToken token) = 0;
  virtual std::optional<BrowserEventToken> AddStateChanged(Handler handler) = 0;
  virtual bool RemoveStateChanged(BrowserEventToken token) = 0;
};

// DownloadStarting: `handled` hides the engine's own download interface.
class DownloadStartingArgs
{
public:
  virtual ~DownloadStartingArgs() = default;
  virtual bool SetHandled(bool handled) = 0;
  virtual std::shared_ptr<DownloadOperation> Operation() = 0;
  virtual bool SetCancel(bool cancel) = 0;
  virtual std::string ResultFilePath() = 0;
  virtual bool SetResultFilePath(const std::string& path) = 0;
  // The address of the document that started the download (the frame's),
  // empty when it is not known; nullopt from an engine that never tells
  // (WebView2's event names no frame).
  virtual std::optional<std::string> Source() { return std::nullopt; }
};

// The browser of one controller (ICoreWebView2).
class BrowserCore
{
public:
  // The message's JSON (get_WebMessageAsJson) and the address of the
  // document that posted it (get_Source); an engine that knows only the
  // document's origin gives that origin's root address ("https://host/").
  using MessageHandler = std::function<void(const std::string& json, const std::string& source)>;
  using NavigationStartingHandler = std::function<void(NavigationStartingArgs& args)>;
  using NavigationCompletedHandler = std::function<void(bool isSuccess)>;
  using NewWindowHandler = std::function<void(NewWindowRequestedArgs& args)>;
  using ScriptDialogHandler = std::function<void(const std::shared_ptr<ScriptDialogArgs>& args)>;
  using DownloadStartingHandler = std::function<void(DownloadStartingArgs& args)>;
  using ProcessFailedHandler = std::function<void(BrowserProcessFailure failure)>;
  // The script's result as JSON; nullopt when the engine gave no text.
  using ScriptCompletion = std::function<void(const std::optional<std::string>& resultJson)>;

  virtual ~BrowserCore() = default;

  // get_Settings and one setter per field.
  virtual bool ApplySettings(const BrowserSettings& settings) = 0;
  // AddScriptToExecuteOnDocumentCreated; the completion is not reported.
  virtual bool AddScriptToExecuteOnDocumentCreated(const std::string& script) = 0;
  // ExecuteScript; `done` runs later, on the UI thread, with the result.
  virtual bool ExecuteScript(const std::string& script, ScriptCompletion done) = 0;
  virtual bool NavigateToString(const std::string& html) = 0;
  // Reload of the current page; false where the engine offers none.
  virtual bool Reload() { return false; }

  // Event registrations; nullopt when the registration failed.
  // Each message of the top-level document, with its source.
  virtual std::optional<BrowserEventToken> AddWebMessageReceived(MessageHandler handler) = 0;
  virtual std::optional<BrowserEventToken> AddNavigationStarting(NavigationStartingHandler handler) = 0;
  virtual std::optional<BrowserEventToken> AddNavigationCompleted(NavigationCompletedHandler handler) = 0;
  virtual std::optional<BrowserEventToken> AddNewWindowRequested(NewWindowHandler handler) = 0;
  virtual std::optional<BrowserEventToken> AddScriptDialogOpening(ScriptDialogHandler handler) = 0;
  // Only browsers that offer downloads (ICoreWebView2_4); nullopt otherwise.
  virtual std::optional<BrowserEventToken> AddDownloadStarting(DownloadStartingHandler handler) = 0;
  // ProcessFailed, for the failures the page depends on. After
  // `browserExited` nothing more is raised.
  virtual std::optional<BrowserEventToken> AddProcessFailed(ProcessFailedHandler handler) = 0;
};

// The controller that places a browser in its parent window (ICoreWebView2Controller).
class BrowserController
{
public:
  virtual ~BrowserController() = default;
  virtual std::shared_ptr<BrowserCore> CoreWebView() = 0; // get_CoreWebView2; null on failure
  virtual bool SetVisible(bool visible) = 0;
  // Physical pixels, relative to the parent window.
  virtual bool SetBounds(const Rect& bounds) = 0;
  virtual bool SetBoundsAndZoomFactor(const Rect& bounds, double zoom) = 0;
  // ICoreWebView2Controller2::put_DefaultBackgroundColor; false when the
  // controller does not offer it.
  virtual bool SetDefaultBackgroundColor(const BrowserColor& color) = 0;
  // The page is drawn at `scale` (the editor's own, physical pixels per
  // logical one) instead of following the monitor by itself; false where
  // the engine offers no such setting.
  virtual bool SetRasterizationScale(double /*scale*/) { return false; }
  // The window that holds the browser moved on the screen (the engine's
  // pop-ups, drop-downs and find box are placed from it).
  virtual bool NotifyParentWindowPositionChanged() { return false; }
  virtual bool Close() = 0;
};

class BrowserEnvironment
{
public:
  using ControllerCompletion = std::function<void(std::shared_ptr<BrowserController> controller)>;

  virtual ~BrowserEnvironment() = default;
  // CreateCoreWebView2Controller: `done` runs later with the controller,
  // or with null when it could not be made. False when the call failed at
  // once (then `done` never runs).
  virtual bool CreateController(WindowHandle parentWindow, ControllerCompletion done) = 0;
};

class BrowserEngine
{
public:
  using EnvironmentCompletion = std::function<void(std::shared_ptr<BrowserEnvironment> environment)>;

  virtual ~BrowserEngine() = default;
  // CreateCoreWebView2EnvironmentWithOptions with the installed runtime (no
  // browser folder): `done` runs later with the environment, or with null.
  // False when the call failed at once, e.g. no runtime is installed (then
  // `done` never runs).
  virtual bool CreateEnvironment(const std::string& userDataFolder, const BrowserEnvironmentOptions& options,
                                 EnvironmentCompletion done) = 0;
  // Why the latest creation (environment or controller) failed.
  virtual BrowserFailure LastFailure() const { return {}; }
};

// For backends: calls every handler of an event's table, in registration
// order, on copies, so that a handler may add or remove handlers meanwhile.
template <class Handler, class... Args>
void RaiseAll(const std::map<BrowserEventToken, Handler>& handlers, Args&... args)
{
  std::vector<Handler> copies;
  for (const auto& entry : handlers)
    copies.push_back(entry.second);
  for (Handler& handler : copies)
    handler(args...);
}

// The browser engine installed for the process.
BrowserEngine& Browsers();
BrowserEngine* Install(BrowserEngine* backend);

} // namespace platform
