#pragma once
// One page of the Chromium engine: a page target of the browser and the
// DevTools session attached to it, mapped onto WebView2's core web view
// (what differs from WebView2 is listed in ChromiumBrowserEngine.h). Its
// environment raises the browser-level events that concern it (downloads,
// its target lost, the browser's death).

#include "platform/BrowserEngine.h"
#include "platform/linux/ChromiumProtocol.h"
#include "platform/linux/ChromiumWindow.h"
#include "platform/linux/DevToolsPipe.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform::chromium
{

class ChromiumDownload;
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
  bool Reload() override;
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
  // Whether the frame is this page's own or one inside it (its frame tree
  // as the page's session reported it).
  bool HoldsFrame(const std::string& frameId) const { return frameId == target || frames.count(frameId) != 0; }
  const std::string& SessionId() const { return session; }
  // Windowed: the window the page is shown in.
  void SetWindow(std::weak_ptr<ChromiumWindow> shownIn) { window = std::move(shownIn); }
  // Windowed: the mark in the app window's own first address (see
  // NewWindowMark). That empty page is the browser's, not the page's: its
  // load completes no navigation and is no address to reload.
  void SetPlaceholder(std::string mark)
  {
    placeholder = std::move(mark);
    showingPlaceholder = !placeholder.empty(); // the window shows it until the page's first commit
  }

  // The page's target went while the browser lives on (the user closed the
  // app window): windowed, a new app window is asked for and the page goes
  // on in it; else it counts as a stopped browser.
  void OnTargetLost();
  // The new window's page (`sessionId` attached and waiting): set up as the
  // first was, then loaded with the address the page last had.
  void Reopen(const std::string& targetId, const std::string& sessionId, const std::string& mark);

  // Events of this page's session, and the environment's browser-level ones.
  void OnEvent(const std::string& method, const nlohmann::json& params);
  void OnDownloadWillBegin(const nlohmann::json& params);
  void OnDownloadProgress(const nlohmann::json& params);
  void OnProcessFailed();

private:
  template <class Handler>
  std::optional<BrowserEventToken> Add(std::map<BrowserEventToken, Handler>& table, Handler handler);
  void OnRequestPaused(const nlohmann::json& params);
  void OnFrameNavigated(const nlohmann::json& frame);
  // Whether the user's click or key in the page's window, a moment ago,
  // started what the page asks now: each press counts for one request, and
  // a page without a window (headless) has no user.
  bool TakeUserInput();
  static constexpr std::chrono::milliseconds kUserInputLifetime{1000};
  void OnDialogOpening(const nlohmann::json& params);
  void Send(const std::string& method, nlohmann::json params, DevToolsPipe::Reply reply = {});
  // Sent to the page's session again after a reopen, in order.
  void SendKept(const std::string& method, nlohmann::json params);
  bool IsPlaceholder(const std::string& url) const { return !placeholder.empty() && IsMarkedAddress(url, placeholder); }

  std::shared_ptr<ChromiumEnvironment> environment;
  std::weak_ptr<ChromiumWindow> window;
  std::vector<std::pair<std::string, nlohmann::json>> kept; // settings and scripts, replayed on a reopen
  std::string pageAddress;                                  // the page's last committed address
  std::string target;
  std::string session;
  bool closed = false;
  bool webMessages = true;
  bool lastCommitFailed = false;
  std::string placeholder;         // the mark of the app window's first address
  bool showingPlaceholder = false; // the last commit was that address
  nlohmann::json zoomApplied;      // the last page zoom override sent, null for none
  std::string ownNavigation;       // the data: address of the last NavigateToString
  std::string admittedUrl;         // the last address the handlers let the page load
  std::string documentUrl;         // of the page's last committed document
  std::string documentOrigin;      // of the page's newest script context
  std::set<std::string> frames;    // the frames inside the page
  // The address each of them last loaded or asked to load.
  std::map<std::string, std::string> frameDocuments;
  // The script contexts of the page's own document, each with its origin.
  std::map<std::string, std::string> pageContexts;
  BrowserEventToken nextToken = 1;
  std::map<BrowserEventToken, MessageHandler> messageHandlers;
  std::map<BrowserEventToken, NavigationStartingHandler> startingHandlers;
  std::map<BrowserEventToken, NavigationCompletedHandler> completedHandlers;
  std::map<BrowserEventToken, NewWindowHandler> newWindowHandlers;
  std::map<BrowserEventToken, ScriptDialogHandler> dialogHandlers;
  std::map<BrowserEventToken, DownloadStartingHandler> downloadHandlers;
  std::map<BrowserEventToken, ProcessFailedHandler> failedHandlers;
  std::map<std::string, std::shared_ptr<ChromiumDownload>> downloads; // by guid
};

} // namespace platform::chromium
