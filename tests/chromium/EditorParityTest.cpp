// The same page actions against both engines, held to one behaviour: the
// simulated engine (the page's events raised by the test) and Chromium (the
// page's own script doing the same in the fixture app). What the plug-in
// makes of them must not differ.

#include "AppServer.h"
#include "EditorHost.h"

#include "fixtures/WebAppContract.h"
#include "platform/sim/SimBrowserEngine.h"
#include "plugin/SongImage.h"

#include <algorithm>
#include <filesystem>

using chromiumtest::AppServerShare;
using chromiumtest::EditorHost;
using chromiumtest::EditorPlugin;
using chromiumtest::kBeat;
using chromiumtest::Note;

namespace
{

// The page's side on one engine.
class Page
{
public:
  virtual ~Page() = default;
  // The app loaded in the plug-in's browser and ready for its state.
  virtual ::testing::AssertionResult Load(EditorPlugin& plugin) = 0;
  // The page posts a message (the JSON of postMessage's argument).
  virtual void Post(const std::string& json) = 0;
  // The page navigates itself, or asks for a new window.
  virtual void Navigate(const std::string& url) = 0;
  virtual void OpenWindow(const std::string& url) = 0;
  virtual void Poll() = 0;
};

class SimulatedPage final : public Page
{
public:
  explicit SimulatedPage(EditorHost& owner) : host(owner) {}
  ::testing::AssertionResult Load(EditorPlugin& plugin) override
  {
    browsers.engine.CompleteCreation();
    host.sim.Pump();
    core = browsers.engine.LastBrowser();
    if (!core || core->pages.empty())
      return ::testing::AssertionFailure() << "no connection page";
    core->LoadPages();
    // The connection page replaces itself with the app, which loads and
    // announces itself.
    if (!core->StartNavigation(chromiumtest::kAppAddress))
      return ::testing::AssertionFailure() << "the app's address was refused";
    core->CompleteNavigation(true);
    core->PostWebMessage(webapp::TaggedMessage(webapp::kPageReady));
    if (!host.Until([&] { return plugin.pageReady; }, std::chrono::seconds(2)))
      return ::testing::AssertionFailure() << "the page never became ready";
    return ::testing::AssertionSuccess();
  }
  void Post(const std::string& json) override { core->PostWebMessage(json); }
  void Navigate(const std::string& url) override { core->StartNavigation(url); }
  void OpenWindow(const std::string& url) override { core->RequestNewWindow(url, false); }
  void Poll() override
  {
    if (core)
      core->CompleteScripts();
  }

private:
  EditorHost& host;
  platform::sim::BrowserSimulation browsers;
  std::shared_ptr<platform::sim::SimBrowserCore> core;
};

class ChromiumPage final : public Page
{
public:
  ChromiumPage(EditorHost& owner, const AppServerShare& server) : host(owner)
  {
    engine = chromiumtest::AppEngine(server.Port(), server.Spki());
    previous = platform::Install(static_cast<platform::BrowserEngine*>(engine.get()));
  }
  ~ChromiumPage() override
  {
    host.ReleasePlugins();
    engine.reset();
    platform::Install(previous);
  }
  ::testing::AssertionResult Load(EditorPlugin& loaded) override
  {
    plugin = &loaded;
    if (!host.Until([&] { return loaded.pageReady; }))
      return ::testing::AssertionFailure() << "the app never became ready";
    return ::testing::AssertionSuccess();
  }
  void Post(const std::string& json) override { Run("window.chrome.webview.postMessage(" + json + ")"); }
  void Navigate(const std::string& url) override { Run("location.href = " + nlohmann::json(url).dump()); }
  void OpenWindow(const std::string& url) override { Run("void window.open(" + nlohmann::json(url).dump() + ")"); }
  void Poll() override { engine->Poll(5); }

private:
  // Runs a page script and waits for it to have run.
  void Run(const std::string& script)
  {
    bool done = false;
    plugin->RunScript(script, [&](const std::string&) { done = true; });
    EXPECT_TRUE(host.Until([&] { return done; }, std::chrono::seconds(5))) << script;
  }

  EditorHost& host;
  EditorPlugin* plugin = nullptr;
  std::unique_ptr<platform::chromium::ChromiumBrowserEngine> engine;
  platform::BrowserEngine* previous = nullptr;
};

class EditorOnBothEngines : public ::testing::TestWithParam<const char*>, public EditorHost
{
protected:
  void SetUp() override
  {
    if (std::string(GetParam()) == "Simulated")
    {
      page = std::make_unique<SimulatedPage>(*this);
    }
    else
    {
      SKIP_WITHOUT_CHROMIUM();
      const AppServerShare& server = AppServerShare::Get();
      ASSERT_TRUE(server.Ready()) << "the app server did not start";
      page = std::make_unique<ChromiumPage>(*this, server);
    }
    plugin = OpenEditor();
    ASSERT_TRUE(page->Load(*plugin));
  }
  void TearDown() override
  {
    ReleasePlugins();
    page.reset();
  }
  void PollBrowsers() override
  {
    if (page)
      page->Poll();
  }

  std::unique_ptr<Page> page;
  EditorPlugin* plugin = nullptr;
};

} // namespace

TEST_P(EditorOnBothEngines, SongAndNoteMessagesFromThePageComeOutOfProcess)
{
  const auto song = MakeSongImage(4.0, {{0.5, 0x90, 60, 100}, {1.25 + 100.0 / kBeat, 0x80, 60, 0}});
  page->Post(webapp::TaggedMessage(webapp::kSong, song));
  ASSERT_TRUE(Until([&] { return plugin->SavedSong() == song; }));
  EXPECT_EQ(Play(*plugin, 0, 64),
            (std::vector<Note>{{kBeat / 2, 0x90, 60, 100}, {kBeat + kBeat / 4 + 100, 0x80, 60, 0}}));

  page->Post(webapp::MidiMessageFromPage(0x91, 64, 90));
  std::vector<Note> heard;
  ASSERT_TRUE(Until([&] {
    heard = Play(*plugin, 64 * chromiumtest::kBlock, 1, false);
    return !heard.empty();
  }));
  EXPECT_EQ(heard, (std::vector<Note>{{64 * chromiumtest::kBlock, 0x91, 64, 90}}));
}

// Links and windows the page's script follows on its own open nothing
// outside (the user's own do: HostilePageTest), and the app stays.
TEST_P(EditorOnBothEngines, AScriptsOwnLinksOpenNothing)
{
  page->Navigate("https://elsewhere.test/a");
  page->Navigate("mailto:someone@example.test");
  page->Navigate("file:///etc/hostname");
  page->OpenWindow("file:///etc/hostname");
  page->OpenWindow("https://opened.test/b");
  for (int i = 0; i < 100; ++i)
    Turn();
  EXPECT_TRUE(sim.shell.Opened().empty()) << sim.shell.Opened().front();
  // The app still speaks for the page.
  plugin->pageReady = false;
  page->Post(webapp::TaggedMessage(webapp::kPageReady));
  EXPECT_TRUE(Until([&] { return plugin->pageReady; }));
}

INSTANTIATE_TEST_SUITE_P(Engines, EditorOnBothEngines, ::testing::Values("Simulated", "Chromium"),
                         [](const ::testing::TestParamInfo<const char*>& engine) { return std::string(engine.param); });
