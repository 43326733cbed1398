#include "platform/linux/ChromiumEnvironment.h"

#include "platform/linux/ChromiumBrowserCore.h"
#include "platform/linux/ChromiumController.h"
#include "platform/linux/ChromiumProtocol.h"

#include <algorithm>
#include <utility>

namespace platform::chromium
{

namespace
{

// How long a window asked for may take to come (a closed one to be replaced).
constexpr std::chrono::seconds kReopenWait{20};
// How long a window asked ahead is kept for a controller that may ask.
constexpr std::chrono::seconds kSpareWait{10};

} // namespace

ChromiumEnvironment::ChromiumEnvironment(std::shared_ptr<DevToolsPipe> connection,
                                         std::shared_ptr<DownloadStaging> staging)
    : pipe(std::move(connection)), downloads(std::move(staging))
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
    // Every new target arrives paused, before it loads anything. The ones
    // that were there before the browser was asked to report them arrive
    // running: the browser's first window, kept for the first controller,
    // and (headless) a controller's own attachment, left be.
    const nlohmann::json& info = Member(params, "targetInfo");
    if (Member(params, "waitingForDebugger") == true)
      OnNewTarget(info, Text(params, "sessionId"));
    else if (Text(info, "type") == "page")
      OnMarkedTarget(Text(info, "url"), Text(info, "targetId"), Text(params, "sessionId"), false);
  }
  else if (method == "Target.detachedFromTarget")
  {
    // A page of ours whose session ends while the browser lives: its
    // window was closed (a key, the window manager, the page itself).
    const std::string targetId = Text(params, "targetId");
    refused.erase(targetId);
    // A window asked for ahead that went before a controller took it.
    if (std::erase_if(spares,
                      [&](const Spare& spare) { return spare.arrival && spare.arrival->targetId == targetId; }) != 0)
      return;
    const auto found = browsers.find(targetId);
    if (found == browsers.end())
      return;
    if (auto browser = found->second.lock(); browser && browser->SessionId() == Text(params, "sessionId"))
      browser->OnTargetLost();
  }
  else if (method == "Browser.downloadWillBegin")
  {
    // A download no page holds the frame of is no one's to save.
    if (auto browser = BrowserOfFrame(Text(params, "frameId")))
      browser->OnDownloadWillBegin(params);
    else
      pipe->Send("Browser.cancelDownload", {{"guid", Text(params, "guid")}});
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
  // (headless) the browser's first page.
  if (created.erase(targetId) != 0 || (!Windowed() && !attachedOnce))
  {
    runOn();
    return;
  }
  if (creating > 0)
  {
    held.emplace_back(info, session);
    return;
  }
  // An app window asked for, told by the mark in its first address.
  if (!devToolsWindow && OnMarkedTarget(Text(info, "url"), targetId, session, true))
    return;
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

bool ChromiumEnvironment::OnMarkedTarget(const std::string& url, const std::string& targetId,
                                         const std::string& session, bool paused)
{
  // A new controller's, or the replacement of one closed, for the page it
  // belonged to.
  for (WindowRequest& request : requests)
    if (request.asked && !request.arrived && IsMarkedAddress(url, request.mark))
    {
      request.arrived = true;
      if (!request.reopen)
      {
        AttachRequested(request, targetId, session, paused);
        return true;
      }
      if (auto browser = request.browser.lock(); browser && !browser->Closed())
      {
        browsers[targetId] = browser;
        browser->Reopen(targetId, session, request.mark);
        return true;
      }
      return false;
    }
  // One asked ahead (the browser's first window among them): kept for the
  // next controller, and closed if none comes for it.
  for (Spare& spare : spares)
    if (!spare.arrival && IsMarkedAddress(url, spare.mark))
    {
      spare.arrival = Arrival{targetId, session, paused};
      spare.until = std::chrono::steady_clock::now() + kSpareWait;
      return true;
    }
  return false;
}

void ChromiumEnvironment::AskAhead(int count)
{
  if (!Windowed())
    return;
  for (int i = 0; i < count; ++i)
  {
    std::string mark = NewWindowMark();
    if (!pipe->OpenAppWindow(MarkedAddress(mark)))
      return;
    spares.push_back({std::move(mark), std::nullopt, std::chrono::steady_clock::now() + kReopenWait});
  }
}

void ChromiumEnvironment::Ask(WindowRequest& request, std::chrono::steady_clock::time_point now)
{
  request.asked = true;
  request.until = now + kReopenWait;
  // A new controller takes a window asked ahead, there or on its way (the
  // first one the browser's own first window).
  if (!request.reopen && !spares.empty())
  {
    Spare spare = std::move(spares.front());
    spares.pop_front();
    request.mark = spare.mark;
    request.window->Mark(request.mark);
    if (spare.arrival)
    {
      request.arrived = true;
      AttachRequested(request, spare.arrival->targetId, spare.arrival->session, spare.arrival->paused);
    }
    return;
  }
  // Else a window of the browser's own class, asked of the running browser
  // as a second start with its profile does, with a mark of its own.
  request.mark = NewWindowMark();
  request.window->Mark(request.mark);
  if (!pipe->OpenAppWindow(MarkedAddress(request.mark)))
    request.failed = true;
}

void ChromiumEnvironment::ServeRequests()
{
  // Every window is asked for at once: each request knows its page's
  // target and its X11 window by its mark, whatever order they come in.
  const auto now = std::chrono::steady_clock::now();
  for (WindowRequest& request : requests)
    if (!request.asked)
      Ask(request, now);
  // Windows asked ahead that no controller took in time are closed; one
  // that never came is forgotten.
  std::erase_if(spares, [&](const Spare& spare) {
    if (now < spare.until)
      return false;
    if (spare.arrival)
      pipe->Send("Target.closeTarget", {{"targetId", spare.arrival->targetId}});
    return true;
  });
  std::vector<WindowRequest> failed;
  for (auto it = requests.begin(); it != requests.end();)
  {
    WindowRequest& request = *it;
    const auto browser = request.browser.lock();
    const bool gone = request.arrived && !request.done && !request.attaching && (!browser || browser->Closed());
    const bool settled = request.arrived && !request.done && !request.attaching && request.window->Embedded();
    if (!settled && !gone && !request.failed && now < request.until)
    {
      ++it;
      continue;
    }
    if (!settled && !gone)
      failed.push_back(std::move(request));
    it = requests.erase(it);
  }
  for (WindowRequest& request : failed)
    Fail(request);
}

void ChromiumEnvironment::AttachRequested(WindowRequest& request, const std::string& targetId,
                                          const std::string& session, bool paused)
{
  ControllerCompletion done = std::move(request.done);
  request.done = nullptr;
  request.attaching = true;
  std::shared_ptr<ChromiumEnvironment> self = shared_from_this();
  const std::shared_ptr<ChromiumWindow> window = request.window;
  SetUp(targetId, session, paused, window, request.mark, [self, window, done](std::shared_ptr<BrowserController> made) {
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
  // The page whose frame tree holds the frame, never another.
  for (const auto& entry : browsers)
    if (auto browser = entry.second.lock(); browser && !browser->Closed() && browser->HoldsFrame(frameId))
      return browser;
  return nullptr;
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
               self->SetUp(targetId, sessionId, false, window, {}, done);
             });
}

void ChromiumEnvironment::SetUp(const std::string& targetId, const std::string& sessionId, bool paused,
                                std::shared_ptr<ChromiumWindow> window, const std::string& mark,
                                ControllerCompletion done)
{
  std::shared_ptr<ChromiumEnvironment> self = shared_from_this();
  auto browser = std::make_shared<ChromiumBrowserCore>(self, targetId, sessionId);
  browsers[targetId] = browser;
  newestTarget = targetId;
  std::weak_ptr<ChromiumBrowserCore> weak = browser;
  pipe->OnEvents(sessionId, [weak](const std::string& method, const nlohmann::json& params) {
    if (auto core = weak.lock())
      core->OnEvent(method, params);
  });
  attachedOnce = true;
  browser->SetWindow(window);
  browser->SetPlaceholder(mark);
  // A page that waits goes on once it is set up: it loads nothing before.
  SendAll(*pipe, sessionId, PageSetup(), [self, browser, window, paused, done](bool ok) {
    if (!ok)
    {
      browser->Close();
      done(nullptr);
      return;
    }
    if (paused)
      self->pipe->Send("Runtime.runIfWaitingForDebugger", nlohmann::json::object(), browser->SessionId());
    if (window)
      self->windows.push_back(window); // served by Poll
    done(std::make_shared<ChromiumController>(browser, window));
  });
}

bool ChromiumEnvironment::WindowsPending() const
{
  return !requests.empty() || !spares.empty() ||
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
  // A window asked for is looked for once its target came; it is known
  // by its mark from every other window of the browser's class.
  for (WindowRequest& request : requests)
    if (request.arrived)
      request.window->TryEmbed();
  std::erase_if(windows, [](const std::weak_ptr<ChromiumWindow>& weak) {
    auto window = weak.lock();
    if (window && window->Embedded())
      window->ProcessEvents();
    return !window;
  });
  ServeRequests();
}

} // namespace platform::chromium
