#pragma once
// A plug-in on the simulated platform with a browser that records what the
// window code asks of it, for the window and navigation tests.

#include "plugin/LyranexusVST.h"

#include "HostFrame.h"

#include "platform/sim/Simulation.h"
#include "webview/WebView.h"

#include <memory>
#include <string>
#include <vector>

namespace windowtest
{

struct Bounds
{
  float x = 0, y = 0, width = 0, height = 0, zoom = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// What the plug-in asked of its browser, in order.
struct BrowserLog
{
  std::vector<platform::WindowHandle> created;
  int destroyed = 0;
  std::vector<bool> visibility;
  std::vector<Bounds> bounds;
  std::vector<std::string> pages;
  std::vector<std::string> scripts;
  std::vector<float> scales;
  int moves = 0;
};

class RecordingBrowser final : public WebViewBrowser
{
public:
  explicit RecordingBrowser(BrowserLog& target) : log(target) {}
  platform::WindowHandle CreateBrowser(platform::WindowHandle parentWindow) override
  {
    log.created.push_back(parentWindow);
    return parentWindow;
  }
  void DestroyBrowser() override { ++log.destroyed; }
  void SetBrowserBounds(float x, float y, float width, float height, float zoom) override
  {
    log.bounds.push_back({x, y, width, height, zoom});
  }
  void SetBrowserVisible(bool show) override { log.visibility.push_back(show); }
  void RunScript(const std::string& script, std::function<void(const std::string&)>) override
  {
    log.scripts.push_back(script);
  }
  void ShowHtml(const std::string& html) override { log.pages.push_back(html); }
  void SetBrowserScale(float scale) override { log.scales.push_back(scale); }
  void NotifyBrowserMoved() override { ++log.moves; }

private:
  BrowserLog& log;
};

// The plug-in, noting the editor window each attach gives the host.
class WindowPlugin : public LyranexusVST
{
public:
  platform::WindowHandle AttachEditor(platform::WindowHandle parentWindow) override
  {
    return hostWindow = LyranexusVST::AttachEditor(parentWindow);
  }
  platform::WindowHandle hostWindow = nullptr;
};

// The simulation, a host parent window and a plug-in with a recording browser.
struct WindowFixture
{
  platform::sim::Simulation sim;
  BrowserLog browser;
  WindowPlugin* plugin = nullptr;
  platform::WindowHandle parent = nullptr;

  WindowFixture()
  {
    plugin = new WindowPlugin;
    plugin->AdoptBrowser(std::make_unique<RecordingBrowser>(browser));
    parent = MakeParent(1450, 750);
  }
  ~WindowFixture() { plugin->release(); }

  // A visible top-level window standing for the host's frame.
  platform::WindowHandle MakeParent(int32_t width, int32_t height)
  {
    return coretest::MakeHostFrame(sim, width, height);
  }

  // The hidden window the editor's window waits in while the editor is
  // closed: closes the editor.
  platform::WindowHandle ParkingWindow()
  {
    plugin->DetachEditor();
    return sim.windows.GetParent(plugin->hostWindow);
  }

  // The idle ticks after an attach that bring the one re-layout nudge.
  void TickPastRelayout()
  {
    for (int tick = 0; tick < 20; ++tick)
      plugin->IdleTick();
  }

  // Whether the page counts as ready: a ready page is handed the host's
  // MIDI at the next idle tick (the tick's other duties run too).
  bool PageReady()
  {
    plugin->HandleMidiInput(MidiMessage{0, 0x90, 1, 1});
    plugin->IdleTick();
    bool handed = false;
    for (const std::string& script : browser.scripts)
      handed |= script.find("SMMFD(144,1,1);") != std::string::npos;
    browser.scripts.clear();
    return handed;
  }

  platform::sim::WindowRecord Record(platform::WindowHandle window) const
  {
    return sim.windows.Inspect(window).value_or(platform::sim::WindowRecord{});
  }
};

} // namespace windowtest
