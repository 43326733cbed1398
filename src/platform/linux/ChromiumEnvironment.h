#pragma once
// One browser process of the Chromium engine and the pages it holds, one
// page target per controller; windowed, each controller's page has an app
// window of its own, asked of the browser and embedded one at a time (see
// ChromiumBrowserEngine.h).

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
#include <utility>
#include <vector>

namespace platform::chromium
{

class ChromiumBrowserCore;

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

} // namespace platform::chromium
