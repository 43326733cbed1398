#pragma once
// A WebView that records its notifications, with an EmbeddedBrowser, on the
// simulated platform (windows, folders, shell, dialogs and browser engine).

#include "platform/sim/SimBrowserEngine.h"
#include "platform/sim/Simulation.h"
#include "webview/EmbeddedBrowser.h"
#include "webview/WebView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RecordingView : public WebView
{
public:
  RecordingView()
  {
    AdoptBrowser(std::make_unique<EmbeddedBrowser>(*this));
  }

  EmbeddedBrowser& Embedded() { return static_cast<EmbeddedBrowser&>(*Browser()); }

  void OnBrowserReady() override { events.push_back("ready"); }
  void OnPageLoaded() override { events.push_back("loaded"); }
  void OnPageMessage(const std::string& json) override
  {
    messages.push_back(json);
    if (onMessage)
      onMessage(json);
  }
  bool AllowNavigation(const std::string& url) override
  {
    navigationsAsked.push_back(url);
    return allowNavigation;
  }
  bool AllowDownloadType(const std::string& mime) override
  {
    typesAsked.push_back(mime);
    return allowType;
  }
  void ChooseDownloadPath(const std::string& proposed, std::string& local) override
  {
    proposedPaths.push_back(proposed);
    local = chosenPath;
  }
  void OnDownloadFinished(const std::string& path) override { events.push_back("finished " + path); }
  void OnDownloadFailed(const std::string& path) override { events.push_back("failed " + path); }
  void OnDownloadProgress(int64_t received, int64_t total) override
  {
    events.push_back("progress " + std::to_string(received) + "/" + std::to_string(total));
  }

  std::vector<std::string> events;
  std::vector<std::string> messages;
  std::vector<std::string> navigationsAsked;
  std::vector<std::string> typesAsked;
  std::vector<std::string> proposedPaths;
  std::function<void(const std::string&)> onMessage;
  bool allowNavigation = true;
  bool allowType = true;
  std::string chosenPath = "/desk/file.mid";
};

class BrowserTest : public ::testing::Test
{
protected:
  BrowserTest()
  {
    platform::WindowClass frameClass;
    frameClass.name = "TestFrame";
    frameClass.procedure = [](platform::WindowHandle window, std::uint32_t message, platform::WParam w,
                              platform::LParam l) { return platform::Windows().DefaultProc(window, message, w, l); };
    sim.windows.RegisterWindowClass(frameClass);
    platform::WindowSpec frameArgs;
    frameArgs.className = "TestFrame";
    frameArgs.style = platform::kWsPopup | platform::kWsVisible;
    frameArgs.width = 800;
    frameArgs.height = 600;
    frame = sim.windows.Create(frameArgs);
    platform::WindowSpec parentArgs = frameArgs;
    parentArgs.style = platform::kWsChild | platform::kWsVisible;
    parentArgs.parent = frame;
    parent = sim.windows.Create(parentArgs);
  }

  // The view goes first: the browser still reaches the simulated engine.
  ~BrowserTest() override { view.reset(); }

  // CreateBrowser, then both creation steps: a ready browser in `parent`.
  std::shared_ptr<platform::sim::SimBrowserCore> Ready()
  {
    view->CreateBrowser(parent);
    engine.CompleteCreation();
    return engine.LastBrowser();
  }

  // How many wake-ups for the deferred queue were posted so far.
  std::size_t WakeUpsPosted() const
  {
    std::size_t count = 0;
    for (const auto& posted : sim.windows.PostLog())
      if (posted.message == EmbeddedBrowser::kRunDeferredMessage)
        ++count;
    return count;
  }

  platform::sim::Simulation sim;
  platform::sim::BrowserSimulation browsers;
  platform::sim::SimBrowserEngine& engine = browsers.engine;
  platform::sim::SimDialogs& dialogs = browsers.dialogs;
  platform::WindowHandle frame = nullptr;
  platform::WindowHandle parent = nullptr;
  std::unique_ptr<RecordingView> view = std::make_unique<RecordingView>();
};
