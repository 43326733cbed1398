#pragma once
// A recording WebView with an EmbeddedBrowser on the simulated platform
// (windows, folders, shell, dialogs and browser engine).

#include "RecordingView.h"
#include "platform/sim/SimBrowserEngine.h"
#include "platform/sim/Simulation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BrowserTest : public ::testing::Test
{
protected:
  BrowserTest()
  {
    frame = sim.windows.CreateHostWindow(800, 600);
    parent = sim.windows.CreateHostWindow(800, 600, frame);
  }

  // The view goes first: the browser still reaches the simulated engine.
  ~BrowserTest() override { view.reset(); }

  // CreateBrowser, then both creation steps: a ready browser in `parent`,
  // showing a page the view admitted, whose messages it takes.
  std::shared_ptr<platform::sim::SimBrowserCore> Ready()
  {
    view->CreateBrowser(parent);
    engine.CompleteCreation();
    const auto browser = engine.LastBrowser();
    if (browser && browser->StartNavigation(kPageAddress))
      view->navigationsAsked.clear();
    return browser;
  }
  static constexpr const char* kPageAddress = "https://app.example/pro/";

  // How many wake-ups for the deferred queue were handed to the UI thread so far.
  std::size_t WakeUpsPosted() const { return sim.uiThread.PostedCount(); }

  platform::sim::Simulation sim;
  platform::sim::BrowserSimulation browsers;
  platform::sim::SimBrowserEngine& engine = browsers.engine;
  platform::sim::SimDialogs& dialogs = browsers.dialogs;
  platform::WindowHandle frame = nullptr;
  platform::WindowHandle parent = nullptr;
  std::unique_ptr<RecordingView> view = std::make_unique<RecordingView>();
};
