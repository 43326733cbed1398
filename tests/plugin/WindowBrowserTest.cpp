// The window and the navigation policy with the embedded browser on the
// simulated engine: what the engine finally receives.
#include <gtest/gtest.h>

#include "WindowTestSupport.h"

#include "platform/sim/SimBrowserEngine.h"
#include "webview/EmbeddedBrowser.h"
#include "webview/Navigation.h"

#include <filesystem>
#include <fstream>

using namespace windowtest;

namespace
{

class WindowBrowser : public ::testing::Test
{
protected:
  WindowBrowser()
  {
    previousEngine = platform::Install(static_cast<platform::BrowserEngine*>(&engine));
    NewPlugin();
    parent = frame.MakeParent(1450, 750);
  }
  ~WindowBrowser() override
  {
    plugin->release();
    platform::Install(previousEngine);
  }

  // A plug-in instance as a host makes one, in place of the last.
  void NewPlugin()
  {
    if (plugin != nullptr)
      plugin->release();
    plugin = new WindowPlugin;
    plugin->AdoptBrowser(std::make_unique<EmbeddedBrowser>(*plugin));
  }

  // Opens the editor and lets the engine finish creating the browser.
  void OpenReady()
  {
    plugin->AttachEditor(parent);
    engine.CompleteCreation();
    sim().Pump();
  }
  platform::sim::Simulation& sim() { return frame.sim; }
  // The texts of the notices in the plug-in's window.
  std::vector<std::string> notices()
  {
    std::vector<std::string> texts;
    for (platform::WindowHandle child : sim().windows.Children(plugin->hostWindow))
      if (auto record = sim().windows.Inspect(child); record && record->role == platform::sim::WindowRole::Notice)
        texts.push_back(record->title);
    return texts;
  }

  struct Frame
  {
    platform::sim::Simulation sim;
    platform::WindowHandle MakeParent(int32_t width, int32_t height)
    {
      return coretest::MakeHostFrame(sim, width, height);
    }
  } frame;
  platform::sim::SimBrowserEngine engine;
  platform::BrowserEngine* previousEngine = nullptr;
  WindowPlugin* plugin = nullptr;
  platform::WindowHandle parent = nullptr;
};

} // namespace

// At 144 DPI the scale is 144 / 96 = 1.5, so a view sized 1000 x 600 before opening becomes a 1500
// x 900 window. The rectangle given to the controller ends one pixel beyond that on each axis, at
// 1501 x 901.
TEST_F(WindowBrowser, HighDpiWindowAndBrowserRectangle)
{
  sim().windows.SetDpi(parent, 144);
  plugin->ApplyHostSize(1000, 600); // the host sizes the view
  OpenReady();
  const auto host = sim().windows.Inspect(plugin->hostWindow);
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(host->width, 1500);
  EXPECT_EQ(host->height, 900);
  const auto controller = engine.LastController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->parent, plugin->hostWindow);
  ASSERT_TRUE(controller->bounds.has_value());
  EXPECT_EQ(*controller->bounds, (platform::Rect{0, 0, 1501, 901}));
}

TEST_F(WindowBrowser, ReopeningShowsNoSecondConnectionPage)
{
  OpenReady();
  auto core = engine.LastBrowser();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->pages.size(), 1u);
  EXPECT_EQ(core->pages[0], BuildConnectionPage(DefaultStartAddress()));

  plugin->DetachEditor();
  EXPECT_FALSE(engine.LastController()->visible);
  const auto secondParent = frame.MakeParent(1450, 750);
  plugin->AttachEditor(secondParent);
  sim().Pump();
  EXPECT_TRUE(engine.LastController()->visible);
  EXPECT_EQ(engine.Controllers().size(), 1u);
  // CompleteCreation is not called for the second opening: nothing is pending, because the first
  // controller is shown again.
  EXPECT_EQ(engine.PendingEnvironments(), 0u);
  EXPECT_EQ(core->pages.size(), 1u);
}

TEST_F(WindowBrowser, ADeadBrowserSaysSoAndIsReplacedWhenTheEditorOpensAgain)
{
  OpenReady();
  const auto dead = engine.LastBrowser();
  ASSERT_NE(dead, nullptr);

  // The browser's process dies under the open editor, as a crash or a kill.
  dead->FailProcess();
  sim().Pump();
  EXPECT_EQ(notices(), std::vector<std::string>{EmbeddedBrowser::kBrowserStoppedNotice});
  plugin->IdleTick(); // the plug-in carries on without a page

  // The user closes the editor and opens it again: a fresh browser, showing
  // the connection page, and no notice.
  plugin->DetachEditor();
  plugin->AttachEditor(parent);
  engine.CompleteCreation();
  sim().Pump();
  EXPECT_EQ(engine.EnvironmentRequests().size(), 2u);
  const auto fresh = engine.LastBrowser();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, dead);
  ASSERT_EQ(fresh->pages.size(), 1u);
  EXPECT_EQ(fresh->pages[0], BuildConnectionPage(DefaultStartAddress()));
  EXPECT_TRUE(notices().empty());
}

TEST_F(WindowBrowser, ABrowserThatCouldNotBeMadeIsTriedAgainWhenTheEditorOpensAgain)
{
  struct Case
  {
    const char* name;
    std::function<void(platform::sim::SimBrowserEngine&)> before; // runs before the editor opens
    std::function<void(platform::sim::SimBrowserEngine&)> after;
    const char* notice;
  };
  const auto nothing = [](auto&) {};
  const std::vector<Case> cases = {
      {"no runtime installed", [](auto& e) { e.SetRuntimeInstalled(false); }, nothing,
       EmbeddedBrowser::kNoRuntimeNotice},
      {"no environment", nothing, [](auto& e) { e.CompleteEnvironment(false); }, EmbeddedBrowser::kNoRuntimeNotice},
      {"no controller", nothing,
       [](auto& e) {
         e.CompleteEnvironment();
         e.CompleteController(false);
       },
       EmbeddedBrowser::kBrowserStoppedNotice},
      {"no browser", [](auto& e) { e.SetControllersWithoutBrowser(true); }, nothing,
       EmbeddedBrowser::kBrowserStoppedNotice},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    NewPlugin();
    engine.Reset();
    c.before(engine);
    plugin->AttachEditor(parent);
    c.after(engine);
    engine.CompleteCreation();
    sim().Pump();
    EXPECT_EQ(notices(), std::vector<std::string>{c.notice});
    EXPECT_EQ(engine.LastBrowser(), nullptr);
    plugin->IdleTick(); // the plug-in carries on without a page

    // The user mends the cause (installs the runtime, say), closes the
    // editor and opens it again, as the notice asks: a browser this time.
    plugin->DetachEditor();
    engine.Reset();
    OpenReady();
    const auto browser = engine.LastBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->pages.size(), 1u);
    EXPECT_EQ(browser->pages[0], BuildConnectionPage(DefaultStartAddress()));
    EXPECT_TRUE(notices().empty());

    // And it stays: the next open shows the same browser.
    plugin->DetachEditor();
    OpenReady();
    EXPECT_EQ(engine.LastBrowser(), browser);
    EXPECT_EQ(engine.EnvironmentRequests().size(), 1u);
    plugin->DetachEditor();
  }
}

// The app's addresses load; the user's links elsewhere open outside, after
// the event; a script's own go nowhere; the plug-in's connection page loads,
// but an about: or data: page the app's page goes to does not.
TEST_F(WindowBrowser, NavigationsFollowThePolicy)
{
  OpenReady();
  auto core = engine.LastBrowser();
  EXPECT_EQ(core->LoadPages(), 1u); // the connection page
  const std::string host(AppHost());
  EXPECT_TRUE(core->StartNavigation("https://" + host + "/autre"));
  EXPECT_FALSE(core->StartNavigation("https://x" + host + "/", true));
  EXPECT_FALSE(core->StartNavigation("mailto:contact@" + host, true));
  EXPECT_FALSE(core->StartNavigation("https://elsewhere.test/", false));
  EXPECT_FALSE(core->StartNavigation("mailto:victim@example.test", false));
  EXPECT_FALSE(core->StartNavigation("javascript:alert(1)", true));
  EXPECT_FALSE(core->StartNavigation("file:///C:/Windows/win.ini", true));
  EXPECT_FALSE(core->StartNavigation("about:blank"));
  EXPECT_FALSE(core->StartNavigation("data:text/html,x"));
  EXPECT_TRUE(sim().shell.Opened().empty()); // never inside the event
  sim().Pump();
  EXPECT_EQ(sim().shell.Opened(), (std::vector<std::string>{"https://x" + host + "/", "mailto:contact@" + host}));
}

TEST_F(WindowBrowser, DownloadsLandOnTheDesktop)
{
  OpenReady();
  const auto desktop = std::filesystem::path(sim().Root()) / "Desktop";
  // The temporary stream closes at the end of this statement, so the file exists when the download
  // picks its name and has to move on to "accord (1).mid".
  std::ofstream(desktop / "accord.mid") << "the user's own file";
  auto download = engine.LastBrowser()->StartDownload("audio/midi", "C:\\Users\\u\\Downloads\\accord.mid");
  ASSERT_NE(download, nullptr);
  EXPECT_FALSE(download->cancelled);
  EXPECT_EQ(download->resultFilePath, desktop.string() + "/accord (1).mid");

  // The last part of this path is "..", which cannot name a file, so the plain name "download" is
  // used.
  auto nameless = engine.LastBrowser()->StartDownload("text/plain", "C:\\Users\\u\\Downloads\\..");
  EXPECT_EQ(nameless->resultFilePath, desktop.string() + "/download");

  // Without a Desktop folder nothing is saved anywhere else.
  sim().folders.SetDesktopFolder("");
  auto homeless = engine.LastBrowser()->StartDownload("audio/midi", "C:\\Users\\u\\Downloads\\accord.mid");
  EXPECT_TRUE(homeless->cancelled);
}

TEST_F(WindowBrowser, PageSpaceKeyReachesTheHostWindow)
{
  OpenReady();
  engine.LastBrowser()->LoadPages(); // the keys of the connection page count too
  sim().windows.ClearPassedKeys();
  engine.LastBrowser()->PostWebMessage(
      R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":false})");
  sim().Pump();
  const std::vector<platform::sim::PassedKey> pair{{plugin->hostWindow, 32, true}, {plugin->hostWindow, 32, false}};
  EXPECT_EQ(sim().windows.PassedKeys(), pair);
}
