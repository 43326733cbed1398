// The editor end to end in a real browser: the plug-in on the simulated
// window system with the Chromium engine, the fixture web app served over
// HTTPS on loopback, and the host's side played by this test: its run loop,
// process() blocks and project state.

#include "AppServer.h"
#include "EditorHost.h"
#include "PngImage.h"
#include "platform/linux/ChromiumBrowserCore.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

using namespace Steinberg;
using chromiumtest::AppServer;
using chromiumtest::EditorHost;
using chromiumtest::EditorPlugin;
using chromiumtest::kAppAddress;
using chromiumtest::kBeat;
using chromiumtest::Note;
using hostside::HostStream;

namespace
{

class EditorInChromium : public ::testing::Test, public EditorHost
{
protected:
  static void SetUpTestSuite()
  {
    if (!chromiumtest::ChromiumInstalled())
      return;
    workdir = chromiumtest::FreshFolder("lyranexus-app-server");
    server = new AppServer(workdir, 0);
  }
  static void TearDownTestSuite()
  {
    delete server;
    server = nullptr;
    std::error_code error;
    if (!workdir.empty())
      std::filesystem::remove_all(workdir, error);
  }

  void SetUp() override
  {
    SKIP_WITHOUT_CHROMIUM();
    ASSERT_TRUE(server != nullptr && server->Ready()) << "the app server did not start";
    UseEngine(server->Port());
  }

  void TearDown() override
  {
    ReleasePlugins();
    engine.reset();
    if (installed)
      platform::Install(previousEngine);
  }

  void UseEngine(int port)
  {
    engine = chromiumtest::AppEngine(port, server->Spki());
    platform::BrowserEngine* previous = platform::Install(static_cast<platform::BrowserEngine*>(engine.get()));
    if (!installed)
      previousEngine = previous;
    installed = true;
  }

  void PollBrowsers() override
  {
    if (engine)
      engine->Poll(5);
  }

  // A script's JSON result from the page; nullopt when none came (also
  // while the browser is still being made: its scripts go nowhere).
  std::optional<nlohmann::json> Eval(EditorPlugin& plugin, const std::string& script,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5))
  {
    bool called = false;
    std::optional<nlohmann::json> result;
    plugin.RunScript(script, [&](const std::string& json) {
      called = true;
      result = nlohmann::json::parse(json, nullptr, false);
    });
    if (!Until([&] { return called; }, limit))
      return std::nullopt;
    return result;
  }

  // The app loaded at its address and announced itself.
  ::testing::AssertionResult AppReady(EditorPlugin& plugin, std::chrono::milliseconds limit = std::chrono::seconds(20))
  {
    if (Until([&] { return plugin.pageReady; }, limit) && Eval(plugin, "location.href") == kAppAddress)
      return ::testing::AssertionSuccess();
    // Where the page is instead.
    const auto where = Eval(plugin, "location.href.slice(0, 60) + ' | ' + document.body.innerText");
    return ::testing::AssertionFailure() << "the app is not ready; the page: " << where.value_or("(no answer)");
  }

  static inline std::string workdir;
  static inline AppServer* server = nullptr;

  std::unique_ptr<platform::chromium::ChromiumBrowserEngine> engine;
  platform::BrowserEngine* previousEngine = nullptr;
  bool installed = false;
};

// The song the page builds: four beats, looped; offsets not on block edges.
constexpr const char* kSongScript =
    "app.sendSong(4, [[0.5, 0x90, 60, 100], [1.25 + 100 / 16384, 0x80, 60, 0], [2 + 7 / 16384, 0x90, 64, 90],"
    " [3.5, 0x80, 64, 0]])";

} // namespace

TEST_F(EditorInChromium, ConnectionPageWaitsOfflineThenReplacesItselfWithTheApp)
{
  // Nothing listens on the app's port yet.
  const int port = chromiumtest::ReservePort();
  ASSERT_NE(port, 0);
  UseEngine(port);
  EditorPlugin& plugin = *OpenEditor();
  std::string shown;
  ASSERT_TRUE(Until([&] {
    const auto text = Eval(plugin, "document.body ? document.body.innerText : ''", std::chrono::seconds(1));
    shown = text && text->is_string() ? text->get<std::string>() : std::string();
    return shown.find("No Internet connection") != std::string::npos;
  })) << shown;
  EXPECT_FALSE(plugin.pageReady);
  EXPECT_EQ(Eval(plugin, "location.protocol"), "data:");

  // The app comes online: within the page's 5 s retry it replaces itself.
  AppServer online(workdir, port);
  ASSERT_TRUE(online.Ready());
  EXPECT_TRUE(AppReady(plugin, std::chrono::seconds(15)));
  // The page received its parameter description after the load.
  EXPECT_TRUE(Until([&] { return Eval(plugin, "app.samfd.length > 0 && app.samfd[0][0] === -1") == true; }));
}

TEST_F(EditorInChromium, SongFromThePagePlaysAtTheRightSamplesAndStateSurvivesTheProject)
{
  EditorPlugin& plugin = *OpenEditor();
  ASSERT_TRUE(AppReady(plugin));

  Eval(plugin, kSongScript);
  ASSERT_TRUE(Until([&] { return plugin.SavedSong().size() == 16 + 4 * 12; }));
  std::vector<Note> expected;
  for (int64_t loop = 0; loop < 2; ++loop)
  {
    const int64_t base = loop * 4 * kBeat;
    expected.push_back({base + kBeat / 2, 0x90, 60, 100});
    expected.push_back({base + kBeat + kBeat / 4 + 100, 0x80, 60, 0});
    expected.push_back({base + 2 * kBeat + 7, 0x90, 64, 90});
    expected.push_back({base + 3 * kBeat + kBeat / 2, 0x80, 64, 0});
  }
  EXPECT_EQ(Play(plugin, 0, 256), expected);

  // The page's state (not ASCII, not canonical JSON) and settings, into the project.
  const std::string state = "{\"accords\": [\"R\xC3\xA9m7\", \"Sol\xE2\x99\xAF\"],  \"n\":1.50}";
  Eval(plugin, "app.sendState(" + nlohmann::json(state).dump() + "); app.sendSettings({boucle: false, canal: 3})");
  for (int i = 0; i < 10; ++i)
    Turn();
  HostStream project;
  ASSERT_EQ(plugin.getState(&project), kResultOk);

  // A new instance loads the project; its fresh page gets the state back.
  EditorPlugin& loaded = *OpenEditor();
  project.position = 0;
  ASSERT_EQ(loaded.setState(&project), kResultOk);
  ASSERT_TRUE(AppReady(loaded));
  ASSERT_TRUE(Until([&] { return Eval(loaded, "app.etat.length") != 0; }));
  const auto etat = Eval(loaded, "app.etat[app.etat.length - 1]");
  ASSERT_TRUE(etat && etat->is_string());
  EXPECT_EQ(etat->get<std::string>(),
            "{\"morceau\":" + state +
                ",\"reglages\":{\"boucle\":false,\"canal\":3,\"sync\":true},\"version\":\"1.4.0\"}");
  // And the loaded song plays the same.
  EXPECT_EQ(Play(loaded, 0, 128), std::vector<Note>(expected.begin(), expected.begin() + 4));
}

TEST_F(EditorInChromium, HostPositionAndMidiReachThePageAndPageNotesReachTheOutput)
{
  EditorPlugin& plugin = *OpenEditor();
  ASSERT_TRUE(AppReady(plugin));

  // The host plays from beat 8 with a note coming in.
  Vst::Event noteOn{};
  noteOn.type = Vst::Event::kNoteOnEvent;
  noteOn.noteOn.channel = 0;
  noteOn.noteOn.pitch = 62;
  noteOn.noteOn.velocity = 1.0f;
  Play(plugin, 8 * kBeat, 1, true, {noteOn});
  ASSERT_TRUE(Until([&] { return Eval(plugin, "app.positions.length > 0 && app.midi.length > 0") == true; }));
  const auto position = Eval(plugin, "app.positions[app.positions.length - 1]");
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(*position, nlohmann::json::parse("[8, 1, 120]"));
  EXPECT_EQ(Eval(plugin, "app.midi[0]"), nlohmann::json::parse("[144, 62, 127]"));

  // A note the page plays comes out of the next block.
  Eval(plugin, "app.playNote(0x91, 64, 90)");
  std::vector<Note> heard;
  ASSERT_TRUE(Until([&] {
    heard = Play(plugin, 9 * kBeat, 1, false);
    return !heard.empty();
  }));
  EXPECT_EQ(heard, (std::vector<Note>{{9 * kBeat, 0x91, 64, 90}}));
}

TEST_F(EditorInChromium, NavigationRulesHoldInTheBrowser)
{
  EditorPlugin& plugin = *OpenEditor();
  ASSERT_TRUE(AppReady(plugin));

  // Links to another host, file: and javascript: go nowhere; window.open
  // and target=_blank open nothing either: a script follows them on its own
  // here (the user's own clicks open web links outside: HostilePageTest),
  // and never a window of the browser.
  Eval(plugin, "document.getElementById('outside').click()");
  Eval(plugin, "document.getElementById('file').click()");
  Eval(plugin, "document.getElementById('script').click()");
  Eval(plugin, "void window.open('file:///etc/hostname')");
  Eval(plugin, "void window.open('https://opened.test/x')");
  Eval(plugin, "document.getElementById('popup').click()");
  for (int i = 0; i < 100; ++i)
    Turn();
  EXPECT_TRUE(sim.shell.Opened().empty()) << sim.shell.Opened().front();
  EXPECT_EQ(Eval(plugin, "location.href"), kAppAddress);

  // A window the plug-in opens outside never loads in the browser, not even
  // from the app's own host.
  Eval(plugin, "void window.open('https://lyranexus.app/pro/new-window')");
  for (int i = 0; i < 40; ++i)
    Turn();
  std::ifstream log(workdir + "/requests.log");
  const std::string requests((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(requests.find("/pro/new-window"), std::string::npos) << requests;
}

TEST_F(EditorInChromium, DialogsAreAnsweredAndDownloadsLandWhereThePluginChose)
{
  EditorPlugin& plugin = *OpenEditor();
  ASSERT_TRUE(AppReady(plugin));

  // Alert, confirm (cancelled) and prompt (typed into), answered natively.
  dialogs.AnswerMessageBoxes({true, false});
  dialogs.AnswerQuestions({"Fa majeur"});
  const auto answers = Eval(plugin, "[alert('Bonjour'), confirm('Effacer ?'), prompt('Nom ?', 'Do')]");
  ASSERT_TRUE(answers.has_value());
  EXPECT_EQ(*answers, nlohmann::json::parse("[null, false, \"Fa majeur\"]"));
  ASSERT_EQ(dialogs.MessageBoxes().size(), 2u);
  EXPECT_EQ(dialogs.MessageBoxes()[0].text, "Bonjour");
  EXPECT_EQ(dialogs.MessageBoxes()[1].text, "Effacer ?");

  // A download from the app lands on the Desktop under its own name.
  const std::string target = sim.Root() + "/Desktop/accord.mid";
  Eval(plugin, "document.getElementById('download').click()");
  ASSERT_TRUE(Until([&] { return std::filesystem::exists(target); }));
  std::ifstream file(target, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 4), "MThd");
  EXPECT_EQ(bytes.size(), 26u);
}

TEST_F(EditorInChromium, ScreenshotOfTheAppIsNotBlank)
{
  EditorPlugin& plugin = *OpenEditor();
  ASSERT_TRUE(AppReady(plugin));
  auto browser = engine->LastBrowser();
  ASSERT_NE(browser, nullptr);
  std::vector<std::uint8_t> png;
  bool done = false;
  browser->CaptureScreenshot([&](std::vector<std::uint8_t> image) {
    png = std::move(image);
    done = true;
  });
  ASSERT_TRUE(Until([&] { return done; }));
  std::filesystem::create_directories(LN_ARTIFACT_DIR);
  std::ofstream(LN_ARTIFACT_DIR "/editor-chromium.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));

  const auto image = chromiumtest::DecodePng(png);
  ASSERT_TRUE(image.has_value());
  // The page fills the plug-in window (its size follows the host's frame).
  EXPECT_GE(image->width, 900u);
  EXPECT_GE(image->height, 600u);
  // The app's header, background and text: many colours, not one.
  const std::set<std::uint32_t> colours(image->pixels.begin(), image->pixels.end());
  EXPECT_GT(colours.size(), 8u);
  EXPECT_TRUE(colours.count(0xE63946)); // the header
}

// What the app keeps in the browser outlives the plug-in, as with WebView2's
// user data folder: a project closed and loaded again at once finds the
// page's local storage. A second instance open meanwhile shares the browser
// and its profile.
TEST_F(EditorInChromium, PageStorageSurvivesAProjectReload)
{
  EditorPlugin* plugin = OpenEditor();
  ASSERT_TRUE(AppReady(*plugin));
  EXPECT_EQ(Eval(*plugin, "localStorage.setItem('kept', 'chords'), localStorage.getItem('kept')"), "chords");
  EditorPlugin* second = OpenEditor();
  ASSERT_TRUE(AppReady(*second));
  EXPECT_EQ(Eval(*second, "localStorage.getItem('kept')"), "chords");
  const std::vector<pid_t> groups = engine->ProcessGroups();
  ASSERT_EQ(groups.size(), 1u);

  ReleasePlugins();
  plugin = OpenEditor();
  ASSERT_TRUE(AppReady(*plugin));
  EXPECT_EQ(Eval(*plugin, "localStorage.getItem('kept')"), "chords");
  for (pid_t group : groups)
    EXPECT_TRUE(chromiumtest::NoneLeft(group, [this] { Turn(); }));
  // The lasting profile alone is left in the plug-in's folder.
  std::vector<std::string> profiles;
  const std::string folder = sim.folders.AppDataFolder() + "/LyranexusVST/WebViewCache";
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    profiles.push_back(entry.path().filename().string());
  EXPECT_EQ(profiles, std::vector<std::string>{"Chromium"});
}

// The browser the instances share dies: every instance says so and works on.
TEST_F(EditorInChromium, KilledBrowserLeavesThePluginWorkingWithItsNotice)
{
  EditorPlugin& plugin = *OpenEditor();
  ASSERT_TRUE(AppReady(plugin));
  Eval(plugin, kSongScript);
  ASSERT_TRUE(Until([&] { return !plugin.SavedSong().empty(); }));
  EditorPlugin& other = *OpenEditor();
  ASSERT_TRUE(AppReady(other));

  const std::vector<pid_t> groups = engine->ProcessGroups();
  ASSERT_EQ(groups.size(), 1u);
  ::kill(groups[0], SIGKILL);
  ASSERT_TRUE(Until([&] { return Notices(plugin).size() == 1 && Notices(other).size() == 1; }));
  EXPECT_TRUE(chromiumtest::NoneLeft(groups[0], [this] { Turn(); }));
  other.DetachEditor();

  // Playback and the project carry on.
  EXPECT_EQ(Play(plugin, 0, 32).size(), 1u);
  HostStream project;
  EXPECT_EQ(plugin.getState(&project), kResultOk);
  for (int i = 0; i < 10; ++i)
    Turn();

  // Closing the editor ends everything the browser started.
  plugin.DetachEditor();
  EXPECT_TRUE(engine->ProcessGroups().empty());
}
