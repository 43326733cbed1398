#pragma once
// One browser process of the Chromium engine and the pages it holds, one
// page target per controller; windowed, each controller's page has an app
// window of its own, asked of the browser and embedded (see
// ChromiumBrowserEngine.h). Windows asked for together are asked at once:
// each carries a mark of its own in its first address, by which both its
// page's target and its X11 window are known.

#include "platform/BrowserEngine.h"
#include "platform/DownloadStaging.h"
#include "platform/linux/ChromiumWindow.h"
#include "platform/linux/DevToolsPipe.h"

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::chromium
{

class ChromiumBrowserCore;

class ChromiumEnvironment final : public BrowserEnvironment, public std::enable_shared_from_this<ChromiumEnvironment>
{
public:
  // How long the browser's first window may take to be reported.
  static constexpr std::chrono::seconds kFirstWindowWait{20};

  ChromiumEnvironment(std::shared_ptr<DevToolsPipe> pipe, std::shared_ptr<DownloadStaging> downloads);
  bool CreateController(WindowHandle parentWindow, ControllerCompletion done) override;

  DevToolsPipe& Pipe() { return *pipe; }
  // Where the browser writes downloads; null when no folder could be had.
  const std::shared_ptr<DownloadStaging>& Downloads() const { return downloads; }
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
  // Windowed browsers: the X11 class of their windows ("" when headless),
  // and the mark in the address of the window the browser opens itself.
  void SetWindowClass(std::string name, std::string firstMark)
  {
    windowClass = std::move(name);
    if (!firstMark.empty())
      spares.push_back({std::move(firstMark), std::nullopt, std::chrono::steady_clock::now() + kFirstWindowWait});
  }
  // Windowed: asks for `count` app windows ahead, for controllers expected
  // soon (instances that wait for the browser to start), each taken by the
  // next controller that asks. A window no controller takes within a few
  // seconds is closed.
  void AskAhead(int count);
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
  // Asks for every waiting window, settles the ones whose window is
  // embedded, and gives up on those past their time.
  void ServeRequests();
  std::shared_ptr<ChromiumBrowserCore> BrowserOfFrame(const std::string& frameId) const;

  std::shared_ptr<DevToolsPipe> pipe;
  std::shared_ptr<DownloadStaging> downloads;
  std::map<std::string, std::weak_ptr<ChromiumBrowserCore>> browsers; // by target
  std::string newestTarget;
  std::string windowClass;
  std::vector<std::weak_ptr<ChromiumWindow>> windows; // of the open controllers
  bool devTools = true;
  bool attachedOnce = false;                                // a controller's page was attached
  int creating = 0;                                         // page creations of ours not yet answered
  std::set<std::string> created;                            // pages of ours not yet seen arriving
  std::set<std::string> refused;                            // closing, never to be taken for a controller's
  std::vector<std::pair<nlohmann::json, std::string>> held; // arrived while creating: info, session
  // A window to find for a page: a new controller's (the browser's first
  // window for the first one, else an app window asked of the browser) or
  // one replacing a closed window. The request's mark tells its target and
  // its X11 window from those of every other request, whichever instance
  // asked and whatever order the browser answers in.
  struct WindowRequest
  {
    std::shared_ptr<ChromiumWindow> window;
    std::weak_ptr<ChromiumBrowserCore> browser; // the page, once it has one
    ControllerCompletion done;                  // a new controller's, until called
    std::string mark;                           // in its window's first address and X11 instance name
    bool reopen = false;
    bool asked = false;     // the window was asked for
    bool arrived = false;   // its target came
    bool attaching = false; // its page being set up
    bool failed = false;
    std::chrono::steady_clock::time_point until;
  };
  // A page target that came before a controller asked for it.
  struct Arrival
  {
    std::string targetId;
    std::string session; // attached by the browser's report of targets
    bool paused = false; // waits to load its first address
  };
  void Ask(WindowRequest& request, std::chrono::steady_clock::time_point now);
  void Fail(WindowRequest& request);
  // A page target whose first address carries a mark: a request's, or one
  // asked ahead. False when it is neither.
  bool OnMarkedTarget(const std::string& url, const std::string& targetId, const std::string& session, bool paused);
  void AttachRequested(WindowRequest& request, const std::string& targetId, const std::string& session, bool paused);
  // A controller's page on an attached session: set up, then (when it
  // waits) let go on.
  void SetUp(const std::string& targetId, const std::string& sessionId, bool paused,
             std::shared_ptr<ChromiumWindow> window, const std::string& mark, ControllerCompletion done);
  std::list<WindowRequest> requests;
  // Windows asked for before a controller asked (the browser's first
  // window, and those of AskAhead), in the order they were asked.
  struct Spare
  {
    std::string mark;
    std::optional<Arrival> arrival;
    std::chrono::steady_clock::time_point until; // to come, then to be taken
  };
  std::list<Spare> spares;
};

} // namespace platform::chromium
