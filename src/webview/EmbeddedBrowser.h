#pragma once
// The embedded browser behind a WebView: creates the engine's environment,
// controller and browser asynchronously inside a parent window, injects the
// page-side scripts, turns every engine event into a notification of the
// owning WebView, answers the page's script dialogs with native dialogs and
// routes downloads to the path the owner chooses.
//
// UI thread throughout. Work that would show a dialog, launch a program or
// call back into the plug-in never runs inside an engine event: it is queued
// with Defer (DeferredCalls) and runs after the event has returned.

#include "platform/BrowserEngine.h"
#include "platform/Platform.h"
#include "platform/WindowSystem.h"
#include "webview/DeferredCalls.h"
#include "webview/WebView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

// The page-side scripts added to every document, in this order: the message
// function the web app calls, then the key forwarding for key down and key up.
extern const char* const kSendMessageScript;
extern const char* const kKeyDownScript;
extern const char* const kKeyUpScript;

// The browser rectangle in physical pixels for a logical rectangle (units of
// 96 DPI) at `scale` = DPI / 96: edges rounded up, and the right and bottom
// edges one pixel beyond the scaled size.
platform::Rect ScaledBrowserBounds(float scale, float x, float y, float width, float height);

class EmbeddedBrowser final : public WebViewBrowser
{
public:
  // Shown in the plug-in window, in a notice, when
  // no browser runtime can be had: the page cannot appear, the rest still works.
  static constexpr const char* kNoRuntimeNotice =
      "LyraNexus\r\n\r\n"
      "L'\xC3\xA9"
      "diteur a besoin du Microsoft Edge WebView2 Runtime, introuvable sur cet ordinateur.\r\n"
      "Installez-le puis rouvrez l'\xC3\xA9"
      "diteur. La lecture MIDI, le projet et l'export continuent de fonctionner.\r\n\r\n"
      "The editor needs the Microsoft Edge WebView2 Runtime, which was not found on this computer.\r\n"
      "Install it, then open the editor again. MIDI playback, the project state and export keep working.";
  // Shown in its place when the browser's process died under a running page.
  static constexpr const char* kBrowserStoppedNotice =
      "LyraNexus\r\n\r\n"
      "Le navigateur de l'\xC3\xA9"
      "diteur s'est arr\xC3\xAAt\xC3\xA9. Fermez puis rouvrez l'\xC3\xA9"
      "diteur pour le relancer. La lecture MIDI, le projet et l'export continuent de fonctionner.\r\n\r\n"
      "The editor's browser stopped. Close the editor and open it again to restart it. "
      "MIDI playback, the project state and export keep working.";
  // Shown when the host's interface thread cannot hold the browser (WebView2
  // needs a single-threaded COM apartment there).
  static constexpr const char* kUnusableThreadNotice =
      "LyraNexus\r\n\r\n"
      "Ce logiciel h\xC3\xB4te ouvre l'\xC3\xA9"
      "diteur sur un fil d'ex\xC3\xA9"
      "cution o\xC3\xB9 WebView2 ne peut pas fonctionner (appartement COM multithread). "
      "La lecture MIDI, le projet et l'export continuent de fonctionner.\r\n\r\n"
      "This host opens the editor on a thread WebView2 cannot run on (a multithreaded COM apartment). "
      "MIDI playback, the project state and export keep working.";
  // Shown when the browser's folder is in use by a browser that runs with
  // other settings, in the shared folder and in this kind of process's own.
  static constexpr const char* kFolderInUseNotice =
      "LyraNexus\r\n\r\n"
      "Le dossier du navigateur de l'\xC3\xA9"
      "diteur est utilis\xC3\xA9 par un autre programme avec d'autres r\xC3\xA9glages "
      "(un autre logiciel h\xC3\xB4te, ou celui-ci lanc\xC3\xA9 avec d'autres r\xC3\xA9glages d'affichage). "
      "Fermez les \xC3\xA9"
      "diteurs LyraNexus de l'autre programme, puis rouvrez l'\xC3\xA9"
      "diteur. La lecture MIDI, le projet et l'export continuent de fonctionner.\r\n\r\n"
      "The editor's browser folder is in use by another program with other settings (another host, "
      "or this one started with other display settings). Close the LyraNexus editors of the other program, "
      "then open the editor again. MIDI playback, the project state and export keep working.";
  // Shown when the browser's folder cannot be created or written.
  static constexpr const char* kFolderNotWritableNotice =
      "LyraNexus\r\n\r\n"
      "Le dossier du navigateur de l'\xC3\xA9"
      "diteur ne peut pas \xC3\xAAtre cr\xC3\xA9\xC3\xA9 ou \xC3\xA9"
      "crit (dossier AppData\\Roaming\\LyranexusVST). V\xC3\xA9rifiez l'espace libre et les droits, puis "
      "rouvrez l'\xC3\xA9"
      "diteur. La lecture MIDI, le projet et l'export continuent de fonctionner.\r\n\r\n"
      "The editor's browser folder cannot be created or written (AppData\\Roaming\\LyranexusVST). Check the free "
      "space and the permissions, then open the editor again. MIDI playback, the project state and export keep "
      "working.";
  // Shown for any other failure, followed by the engine's code.
  static constexpr const char* kOtherFailureNotice =
      "LyraNexus\r\n\r\n"
      "Le navigateur de l'\xC3\xA9"
      "diteur n'a pas pu d\xC3\xA9marrer. Fermez puis rouvrez l'\xC3\xA9"
      "diteur pour r\xC3\xA9"
      "essayer. La lecture MIDI, le projet et l'export continuent de fonctionner.\r\n\r\n"
      "The editor's browser could not start. Close the editor and open it again to try again. "
      "MIDI playback, the project state and export keep working.\r\n\r\nCode ";

  explicit EmbeddedBrowser(WebView& owner);
  ~EmbeddedBrowser() override;
  EmbeddedBrowser(const EmbeddedBrowser&) = delete;
  EmbeddedBrowser& operator=(const EmbeddedBrowser&) = delete;

  // --- WebViewBrowser ---
  platform::WindowHandle CreateBrowser(platform::WindowHandle parent) override;
  void DestroyBrowser() override;
  void SetBrowserBounds(float x, float y, float width, float height, float zoom) override;
  void SetBrowserVisible(bool show) override;
  void RunScript(const std::string& scriptUtf8, std::function<void(const std::string&)> onResult) override;
  void ShowHtml(const std::string& htmlUtf8) override;
  void SetBrowserScale(float scale) override;
  void NotifyBrowserMoved() override;

  // Queues a call for the next drain of the deferred queue.
  void Defer(std::function<void()> call) { deferred.Defer(std::move(call)); }
  // Runs the queued calls in order, including those queued meanwhile.
  void RunDeferred() { deferred.RunDeferred(); }

  // Makes the browser's default background fully transparent at creation;
  // the plug-in keeps the opaque default.
  bool transparentBackground = false;

private:
  void OnEnvironmentCreated(std::shared_ptr<platform::BrowserEnvironment> created, std::uint64_t started);
  void OnControllerCreated(std::shared_ptr<platform::BrowserController> created);
  void RegisterEventHandlers();
  void OnWebMessage(const std::string& json, const std::string& source);
  void OnNavigationStarting(platform::NavigationStartingArgs& args);
  void OnNewWindowRequested(platform::NewWindowRequestedArgs& args);
  // Hands a web or mail link to the system's browser or mail program, after
  // the event: only the user's own click or key, and only a few a second.
  void OpenOutside(const std::string& uri, bool userInitiated);
  // Whether the document at `source` is the one the browser was let load.
  bool FromAdmittedDocument(const std::string& source) const;
  void OnScriptDialogOpening(const std::shared_ptr<platform::ScriptDialogArgs>& args);
  void AnswerScriptDialog(platform::ScriptDialogArgs& args);
  void OnDownloadStarting(platform::DownloadStartingArgs& args);
  void OnProcessFailed(platform::BrowserProcessFailure failure);
  void OnBrowserProcessFailed();
  // The notice for the engine's latest failure; `unknownCause` when the
  // engine does not say what it was.
  static std::string FailureNotice(const char* unknownCause);
  void CreationFailed(const std::string& notice);
  void ShowNotice(const std::string& text);
  void RemoveNotice();

  WebView& owner;
  platform::WindowHandle parentWindow = nullptr;

  DeferredCalls deferred;

  // False once this object is gone; shared with every callback that may
  // arrive later, so that such a callback does nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // Counts CreateBrowser and DestroyBrowser calls: a creation step that
  // completes after its browser was destroyed belongs to no browser.
  std::uint64_t creation = 0;

  std::shared_ptr<platform::BrowserEnvironment> environment;
  std::shared_ptr<platform::BrowserController> controller;
  std::shared_ptr<platform::BrowserCore> browser;

  platform::BrowserEventToken webMessageToken = 0;
  platform::BrowserEventToken navigationStartingToken = 0;
  platform::BrowserEventToken navigationCompletedToken = 0;
  platform::BrowserEventToken newWindowToken = 0;
  platform::BrowserEventToken downloadStartingToken = 0;
  platform::BrowserEventToken scriptDialogToken = 0;
  platform::BrowserEventToken processFailedToken = 0;
  platform::BrowserEventToken bytesReceivedToken = 0; // of the most recent download
  platform::BrowserEventToken stateChangedToken = 0;

  platform::WindowHandle noticeWindow = nullptr; // the notice, while shown

  // The top-level document the page may speak for: the owner's own page
  // (ShowHtml, loaded as an about: or data: address) until the owner admits
  // a navigation, then that navigation's origin. A document a frame of
  // another site put there, or one the owner refused, has neither.
  bool ownPageComing = false; // ShowHtml's navigation has not started yet
  bool showingOwnPage = false;
  std::string admittedOrigin; // of the last navigation the owner admitted

  // What a page may ask of the user in a row, each request coming within a
  // short time of the one before (clock ticks): a few dialogs, a few windows
  // opened in the system's browser. Past them the page is flooding and its
  // further requests are dismissed, as browsers do.
  static constexpr std::size_t kDialogsInARow = 3;
  static constexpr std::uint64_t kDialogGapMs = 10000;
  static constexpr std::size_t kShellOpensInARow = 3;
  static constexpr std::uint64_t kShellOpenGapMs = 1000;
  std::uint64_t lastDialog = 0;
  std::size_t dialogRun = 0;
  std::uint64_t lastShellOpen = 0;
  std::size_t shellOpenRun = 0;

  bool visible = true;          // applied to the controller when it comes into being
  float scale = 1.0f;           // the editor's, at which the page is drawn
  bool reloadWhenShown = false; // the page stopped answering while shown
  platform::Rect bounds;        // physical pixels, last computed by SetBrowserBounds
};
