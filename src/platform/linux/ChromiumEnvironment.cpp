#include "platform/linux/ChromiumEnvironment.h"

#include "platform/linux/ChromiumBrowserCore.h"
#include "platform/linux/ChromiumController.h"
#include "platform/linux/ChromiumProtocol.h"

#include <algorithm>

namespace platform::chromium
{

namespace
{

// How long a closed app window may take to be replaced.
constexpr std::chrono::seconds kReopenWait{20};

} // namespace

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

} // namespace platform::chromium
