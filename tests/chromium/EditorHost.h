#pragma once
// The host around a plug-in whose editor runs in a browser, for the
// end-to-end tests: the simulated window system and dialogs, a host frame,
// plug-ins prepared as a host prepares them, the run loop and process()
// blocks. The browser engine is the test's: it is polled by PollBrowsers.

#include "AppServer.h"
#include "ChromiumSupport.h"

#include "fixtures/HostSide.h"
#include "platform/sim/SimDialogs.h"
#include "platform/sim/Simulation.h"
#include "plugin/LyranexusVST.h"
#include "webview/EmbeddedBrowser.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>
#include <vector>

namespace chromiumtest
{

using namespace Steinberg;

constexpr const char* kAppAddress = "https://lyranexus.app/pro/";

// 120 bpm at 32768 Hz: a beat is 16384 samples, a 512-sample block 1/32 beat.
constexpr double kRate = 32768.0;
constexpr int32 kBlock = 512;
constexpr int64_t kBeat = 16384;

// The plug-in, noting its editor window and the page's announcement as they pass.
class EditorPlugin : public LyranexusVST
{
public:
  bool ReceiveUiMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize, const void* data) override
  {
    if (msgTag == kPageReadyTag)
      pageReady = true;
    return LyranexusVST::ReceiveUiMessage(msgTag, ctrlTag, dataSize, data);
  }

  // The song image the project would save.
  std::vector<uint8_t> SavedSong()
  {
    StateChunk chunk;
    WriteState(chunk);
    int32_t pos = 0, skip = 0, length = 0;
    pos = chunk.ReadInt32(pos, skip);   // version
    pos = chunk.ReadInt32(pos, length); // the page's state
    pos += length;
    for (int field = 0; field < 3; ++field) // sync, loop, channel
      pos = chunk.ReadInt32(pos, skip);
    pos = chunk.ReadInt32(pos, length);
    std::vector<uint8_t> song(size_t(length > 0 ? length : 0));
    chunk.ReadBytes(pos, int32_t(song.size()), song.data());
    return song;
  }

  // The page's state the project would save.
  std::string SavedPageState()
  {
    StateChunk chunk;
    WriteState(chunk);
    int32_t pos = 0, skip = 0, length = 0;
    pos = chunk.ReadInt32(pos, skip); // version
    pos = chunk.ReadInt32(pos, length);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    chunk.ReadBytes(pos, int32_t(text.size()), text.data());
    return text;
  }

  platform::WindowHandle AttachEditor(platform::WindowHandle parentWindow) override
  {
    return hostWindow = LyranexusVST::AttachEditor(parentWindow);
  }

  void OnDownloadFinished(const std::string& path) override
  {
    finishedDownloads.push_back(path);
    LyranexusVST::OnDownloadFinished(path);
  }

  static constexpr int32_t kPageReadyTag = 113;
  bool pageReady = false;                      // the app has announced itself
  std::vector<std::string> finishedDownloads;  // the downloads this instance was told of
  platform::WindowHandle hostWindow = nullptr; // the editor's window, as attached last
};

struct Note
{
  int64_t sample;
  int status;
  int pitch;
  int velocity; // 0..127
  friend bool operator==(const Note&, const Note&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Note& n)
  {
    return os << "{" << n.sample << ", 0x" << std::hex << n.status << std::dec << ", " << n.pitch << ", " << n.velocity
              << "}";
  }
};

class EditorHost
{
public:
  EditorHost()
  {
    previousDialogs = platform::Install(static_cast<platform::DialogService*>(&dialogs));
    parent = sim.windows.CreateHostWindow(1000, 700);
  }
  virtual ~EditorHost()
  {
    ReleasePlugins();
    platform::Install(previousDialogs);
  }
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  // Before the engine goes: every browser is closed with its plug-in.
  void ReleasePlugins()
  {
    for (EditorPlugin* plugin : plugins)
      plugin->release();
    plugins.clear();
  }

  // A plug-in as a host prepares it, its editor open in `parent`.
  EditorPlugin* OpenEditor()
  {
    EditorPlugin* plugin = PreparePlugin();
    plugin->AttachEditor(parent);
    return plugin;
  }

  // A plug-in as a host prepares it, its editor not open yet.
  EditorPlugin* PreparePlugin()
  {
    auto* plugin = new EditorPlugin;
    plugins.push_back(plugin);
    plugin->AdoptBrowser(std::make_unique<EmbeddedBrowser>(*plugin));
    EXPECT_EQ(plugin->initialize(nullptr), kResultOk);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, kRate};
    EXPECT_EQ(plugin->setupProcessing(setup), kResultOk);
    plugin->setActive(true);
    plugin->setProcessing(true);
    plugin->ApplyHostSize(900, 600); // the host sizes the view
    return plugin;
  }

  // One pass of the host's run loop: the browser, then the window system's
  // messages and timers (the plug-in's idle tick among them).
  void Turn()
  {
    PollBrowsers();
    sim.RunFor(5);
  }
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
  {
    return chromiumtest::Until(
        done, [this] { Turn(); }, limit);
  }

  // Blocks from `fromSample` at 120 bpm; the notes the plug-in sent out.
  std::vector<Note> Play(EditorPlugin& plugin, int64_t fromSample, int blocks, bool playing = true,
                         std::vector<Vst::Event> input = {})
  {
    std::vector<Note> heard;
    for (int b = 0; b < blocks; ++b)
    {
      const int64_t start = fromSample + int64_t(b) * kBlock;
      const auto events = hostside::ProcessBlock(plugin, start, kBlock, kRate, 120.0, playing,
                                                 b == 0 ? input : std::vector<Vst::Event>{});
      for (const auto& e : events)
      {
        if (e.type == Vst::Event::kNoteOnEvent)
          heard.push_back({start + e.sampleOffset, 0x90 | e.noteOn.channel, e.noteOn.pitch,
                           int(e.noteOn.velocity * 127.0f + 0.5f)});
        else if (e.type == Vst::Event::kNoteOffEvent)
          heard.push_back({start + e.sampleOffset, 0x80 | e.noteOff.channel, e.noteOff.pitch, 0});
      }
    }
    return heard;
  }

  std::vector<platform::sim::WindowRecord> Notices(EditorPlugin& plugin)
  {
    std::vector<platform::sim::WindowRecord> found;
    for (platform::WindowHandle child : sim.windows.Children(plugin.hostWindow))
      if (auto record = sim.windows.Inspect(child); record && record->role == platform::sim::WindowRole::Notice)
        found.push_back(*record);
    return found;
  }

  platform::sim::Simulation sim;
  platform::sim::SimDialogs dialogs;
  platform::WindowHandle parent = nullptr;
  std::vector<EditorPlugin*> plugins;

protected:
  virtual void PollBrowsers() {}

private:
  platform::DialogService* previousDialogs = nullptr;
};

// The engine of the tests on the real browser: the app's host name (and the
// other site's, kOtherSite) go to the loopback port, every other name
// resolves nowhere, and only the test
// server's certificate is trusted besides the usual ones.
// Headless, or windowed for embedding in an X11 window.
inline std::unique_ptr<platform::chromium::ChromiumBrowserEngine> AppEngine(int port, const std::string& spki,
                                                                            bool embedded = false)
{
  platform::chromium::LaunchOptions options;
  options.headless = !embedded;
  options.embedded = embedded;
  options.extraArguments = {"--host-resolver-rules=MAP lyranexus.app 127.0.0.1:" + std::to_string(port) + ", MAP " +
                                kOtherSite + " 127.0.0.1:" + std::to_string(port) + ", MAP * ~NOTFOUND",
                            "--ignore-certificate-errors-spki-list=" + spki, "--lang=en-US",
                            // The real app's host is public; mapped to loopback here, the
                            // connection page's probe would count as a request into the local
                            // network and be refused.
                            "--disable-features=LocalNetworkAccessChecks"};
  return std::make_unique<platform::chromium::ChromiumBrowserEngine>(options);
}

} // namespace chromiumtest
