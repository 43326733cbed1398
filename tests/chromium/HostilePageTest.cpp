// What a hostile page tries through the editor as it ships: the plug-in in a
// host's X11 window under Xvfb, Chromium windowed inside it, the fixture app
// loaded, and the page's tricks run in it: links to other programs, windows
// opened again and again, dialogs in a loop. The user's desktop programs are
// recording stand-ins on PATH; the plug-in's own dialogs are the real zenity
// ones, zenity being a recording stand-in too.

#include "AppServer.h"
#include "EditorHost.h"
#include "PngImage.h"

#include "../linux/LinuxFixtures.h"

#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxDialogs.h"
#include "platform/linux/X11WindowSystem.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <filesystem>
#include <set>

using namespace Steinberg;
using chromiumtest::EditorHost;
using chromiumtest::EditorPlugin;
using chromiumtest::kAppAddress;

namespace
{

constexpr std::uint16_t kWidth = 900;
constexpr std::uint16_t kHeight = 600;
constexpr std::uint32_t kPageColour = 0x2040C0; // painted over the whole app

class HostilePage : public linuxtest::XvfbSuite, public EditorHost
{
protected:
  void SetUp() override
  {
    XvfbSuite::SetUp();
    if (!chromiumtest::ChromiumCanRun())
      return;
    const chromiumtest::AppServerShare& server = chromiumtest::AppServerShare::Get();
    ASSERT_TRUE(server.Ready()) << "the app server did not start";
    // The desktop's programs, recording what they are asked to open.
    for (const char* program : {"xdg-open", "xdg-email", "gio", "zenity"})
      desktop.Write(program, std::string("#!/bin/sh\necho \"$0 $*\" >> ") + desktop.path + "/opened.log\nexit 1\n",
                    true);
    path = std::make_unique<linuxtest::ScopedEnv>("PATH", desktop.path + ":/usr/bin:/bin");
    if (!chromiumtest::ConnectToDisplay(host, root))
      return;
    windows = std::make_unique<platform::linuxos::X11WindowSystem>();
    previousWindows = platform::Install(static_cast<platform::WindowSystem*>(windows.get()));
    previousDialogs = platform::Install(static_cast<platform::DialogService*>(&zenity));
    // The page's pace is measured in real time, as in a host.
    previousClock = platform::Install(static_cast<platform::ClockService*>(&clock));
    engine = chromiumtest::AppEngine(server.Port(), server.Spki(), true);
    previousEngine = platform::Install(static_cast<platform::BrowserEngine*>(engine.get()));

    frame = xcb_generate_id(host);
    xcb_create_window(host, XCB_COPY_FROM_PARENT, frame, root, 0, 0, kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(host, frame);
    Sync();
    plugin = PreparePlugin();
    view = plugin->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t(frame)), "X11EmbedWindowID"), kResultOk);
    ASSERT_TRUE(Until([&] { return plugin->pageReady; })) << "the app did not announce itself";
    ASSERT_EQ(Eval(kPaint), true);
    ASSERT_TRUE(Until([&] { return PageAlone(); })) << "the page is not shown in the host's window";
  }

  void TearDown() override
  {
    if (secondView != nullptr)
      secondView->release();
    if (view != nullptr)
      view->release();
    ReleasePlugins();
    if (engine)
    {
      platform::Install(previousEngine);
      engine.reset();
    }
    if (windows)
    {
      platform::Install(previousClock);
      platform::Install(previousDialogs);
      platform::Install(previousWindows);
      windows.reset();
    }
    if (host != nullptr)
      xcb_disconnect(host);
  }

  void PollBrowsers() override
  {
    engine->Poll(5);
    windows->ProcessEvents();
  }
  void Sync() { free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr)); }

  std::optional<nlohmann::json> Eval(const std::string& script)
  {
    bool called = false;
    std::optional<nlohmann::json> result;
    plugin->RunScript(script, [&](const std::string& json) {
      called = true;
      result = nlohmann::json::parse(json, nullptr, false);
    });
    if (!Until([&] { return called; }, std::chrono::seconds(10)))
      return std::nullopt;
    return result;
  }

  // True when the host's window shows the page alone: every pixel in the
  // page's colour, no box of the browser's own over it.
  bool PageAlone()
  {
    auto* reply = xcb_get_image_reply(
        host, xcb_get_image(host, XCB_IMAGE_FORMAT_Z_PIXMAP, frame, 0, 0, kWidth, kHeight, ~0u), nullptr);
    if (reply == nullptr)
      return false;
    const std::uint8_t* data = xcb_get_image_data(reply);
    const auto length = std::size_t(xcb_get_image_data_length(reply));
    bool alone = length >= std::size_t(kWidth) * kHeight * 4;
    for (std::size_t i = 0; alone && i < std::size_t(kWidth) * kHeight; ++i)
      alone = (std::uint32_t(data[i * 4 + 2]) << 16 | std::uint32_t(data[i * 4 + 1]) << 8 | data[i * 4]) == kPageColour;
    free(reply);
    return alone;
  }

  // True while the page shows undimmed: no box of the browser's own over it
  // (which greys the whole page). A few pixels, read quickly.
  bool PageUndimmed()
  {
    auto* reply =
        xcb_get_image_reply(host, xcb_get_image(host, XCB_IMAGE_FORMAT_Z_PIXMAP, frame, 450, 500, 1, 1, ~0u), nullptr);
    if (reply == nullptr)
      return false;
    const std::uint8_t* data = xcb_get_image_data(reply);
    const bool page = xcb_get_image_data_length(reply) >= 4 &&
                      (std::uint32_t(data[2]) << 16 | std::uint32_t(data[1]) << 8 | data[0]) == kPageColour;
    free(reply);
    return page;
  }

  // A second instance's editor in a host window of its own, beside the first.
  EditorPlugin* OpenSecondEditor()
  {
    const xcb_window_t second = xcb_generate_id(host);
    xcb_create_window(host, XCB_COPY_FROM_PARENT, second, root, kWidth, 0, kWidth / 2, kHeight / 2, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(host, second);
    Sync();
    EditorPlugin* made = PreparePlugin();
    secondView = made->createView(Vst::ViewType::kEditor);
    if (secondView == nullptr ||
        secondView->attached(reinterpret_cast<void*>(std::uintptr_t(second)), "X11EmbedWindowID") != kResultOk)
      return nullptr;
    return made;
  }

  // Turns the host's loop for a while (its UI thread is never held).
  void Settle(int turns = 100)
  {
    for (int i = 0; i < turns; ++i)
      Turn();
  }

  // What the page had the desktop's programs (and zenity) do.
  std::string Opened() const { return desktop.Read("opened.log"); }

  void Click(int x, int y)
  {
    xcb_test_fake_input(host, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
    xcb_test_fake_input(host, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(host, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }
  void PressEnter()
  {
    constexpr std::uint8_t kReturn = 36; // Xvfb's keycode for Return
    xcb_test_fake_input(host, XCB_KEY_PRESS, kReturn, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(host, XCB_KEY_RELEASE, kReturn, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }

  static constexpr const char* kPaint = "document.documentElement.style.cssText = 'background:#2040C0;overflow:hidden';"
                                        "document.body.style.cssText = 'visibility:hidden'; true";

  linuxtest::ScratchFolder desktop;
  std::unique_ptr<linuxtest::ScopedEnv> path;
  platform::linuxos::LinuxDialogs zenity;
  platform::linuxos::LinuxClock clock;
  platform::ClockService* previousClock = nullptr;
  xcb_connection_t* host = nullptr;
  xcb_window_t root = 0;
  xcb_window_t frame = 0;
  std::unique_ptr<platform::linuxos::X11WindowSystem> windows;
  std::unique_ptr<platform::chromium::ChromiumBrowserEngine> engine;
  platform::WindowSystem* previousWindows = nullptr;
  platform::DialogService* previousDialogs = nullptr;
  platform::BrowserEngine* previousEngine = nullptr;
  EditorPlugin* plugin = nullptr;
  IPlugView* view = nullptr;
  IPlugView* secondView = nullptr;
};

} // namespace

// Every address the page goes to is the plug-in's to allow, whatever its
// scheme: the browser never offers to open another program, and what a
// script follows on its own (a mail link included) opens nowhere.
TEST_F(HostilePage, LinksToOtherProgramsAreThePluginsToOpen)
{
  for (const char* url : {"vscode://file/etc/passwd", "ssh://attacker.test", "web+app:x", "mailto:a@b.test"})
  {
    SCOPED_TRACE(url);
    Eval(std::string("location.href = '") + url + "'; true");
    Settle();
    EXPECT_TRUE(PageAlone()) << "the browser asked the user itself";
    EXPECT_EQ(Eval("location.href"), kAppAddress);
  }
  EXPECT_EQ(Opened(), "") << "the browser handed an address to the desktop";
  EXPECT_TRUE(sim.shell.Opened().empty()) << sim.shell.Opened().front();
}

// A script that sends the page elsewhere again and again, or to a mail
// address, launches nothing; the user's click on a link opens it outside.
TEST_F(HostilePage, RefusedLinksOpenOutsideOnlyOnTheUsersClick)
{
  Eval("window.n = 0; window.timer = setInterval(() => { location.href = 'https://elsewhere.test/n' + window.n++; }, "
       "20); true");
  ASSERT_TRUE(Until([&] { return Eval("window.n >= 100") == true; }, std::chrono::seconds(20)));
  Eval("clearInterval(window.timer); location.href = 'mailto:victim@example.test?subject=x'; true");
  Settle();
  EXPECT_TRUE(sim.shell.Opened().empty())
      << sim.shell.Opened().size() << " opened, the first " << sim.shell.Opened().front();
  EXPECT_EQ(Eval("location.href"), kAppAddress);

  Eval("var a = document.createElement('a'); a.id = 'link'; a.href = 'https://elsewhere.test/doc';"
       "a.style.cssText = 'position:fixed;inset:0;display:block;visibility:visible'; document.body.append(a); true");
  Click(kWidth / 2, kHeight / 2);
  ASSERT_TRUE(Until([&] { return !sim.shell.Opened().empty(); }, std::chrono::seconds(5)));
  Eval("document.getElementById('link').href = 'mailto:contact@example.test'; true");
  Click(kWidth / 2, kHeight / 2);
  ASSERT_TRUE(Until([&] { return sim.shell.Opened().size() >= 2; }, std::chrono::seconds(5)));
  Settle();
  EXPECT_EQ(sim.shell.Opened(),
            (std::vector<std::string>{"https://elsewhere.test/doc", "mailto:contact@example.test"}));
  EXPECT_EQ(Opened(), "") << "the browser handed an address to the desktop";
}

// A frame of another site inside the app sends the top-level page to a
// document of its own, or to a blank one, which the navigation rule never
// saw: the app's address is back at once, and nothing that document posts
// reaches the plug-in (its state, its notes).
TEST_F(HostilePage, AFrameOfAnotherSiteCannotTakeThePagesPlace)
{
  const std::string state = plugin->SavedPageState();
  for (const char* to : {"blob", "blank"})
  {
    SCOPED_TRACE(to);
    plugin->pageReady = false; // the app announces itself again once back
    Eval(std::string("var f = document.createElement('iframe');"
                     "f.sandbox = 'allow-scripts allow-same-origin allow-top-navigation';"
                     "f.src = 'https://") +
         chromiumtest::kOtherSite + "/evil/top.html?" + to + "'; document.body.append(f); true");
    EXPECT_TRUE(Until([&] { return plugin->pageReady; })) << "the other site's page stays";
    EXPECT_EQ(Eval("location.href"), kAppAddress);
    Settle();
    EXPECT_EQ(plugin->SavedPageState(), state);
    EXPECT_EQ(Play(*plugin, 0, 8), std::vector<chromiumtest::Note>{}) << "its notes reached the host";
    Eval(kPaint);
  }
}

// A dialog that a frame opens whose document is not the app's (another
// site's, or a sandboxed one of no origin) is dismissed at once: the
// browser shows nothing, and the frame's script goes on.
TEST_F(HostilePage, AFramesOwnDialogsAreDismissed)
{
  Eval("addEventListener('message', (e) => { if (e.data === 'dismissed') ++window.framesGoOn; });"
       "window.framesGoOn = 0; true");
  const std::string frames[] = {
      std::string("f.src = 'https://") + chromiumtest::kOtherSite + "/evil/top.html?alert';",
      "f.sandbox = 'allow-scripts allow-modals';"
      "f.srcdoc = '<script>alert(\"from a frame\"); parent.postMessage(\"dismissed\", \"*\");<\\/script>';",
  };
  for (int i = 0; i < 2; ++i)
  {
    SCOPED_TRACE(frames[i]);
    Eval("var f = document.createElement('iframe');" + frames[i] + "document.body.append(f); true");
    EXPECT_TRUE(Until([&] { return Eval("window.framesGoOn") == i + 1; }, std::chrono::seconds(10)))
        << "the frame's dialog waits for the user";
    Settle();
    EXPECT_TRUE(PageUndimmed());
  }
  EXPECT_EQ(Opened(), "") << "a dialog of the plug-in's own";
}

// Two editors in one browser: a download that starts in a frame of one
// instance's page is that instance's alone; one that a frame of another
// site starts (in a process of its own) is no one's, and saved nowhere.
TEST_F(HostilePage, AFramesDownloadBelongsToItsOwnPageAndAnotherSitesToNone)
{
  EditorPlugin* second = OpenSecondEditor();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(Until([&] { return second->pageReady; })) << "the second app did not announce itself";
  const auto download = [&](const std::string& address) {
    Eval("var f = document.createElement('iframe'); f.src = '" + address + "'; document.body.append(f); true");
  };
  download("/pro/files/accord.mid");
  ASSERT_TRUE(Until([&] { return !plugin->finishedDownloads.empty() || !second->finishedDownloads.empty(); }));

  Eval(std::string("addEventListener('message', () => { window.evilStarted = true; });"
                   "var g = document.createElement('iframe'); g.src = 'https://") +
       chromiumtest::kOtherSite + "/evil/top.html?download'; document.body.append(g); true");
  ASSERT_TRUE(Until([&] { return Eval("window.evilStarted === true") == true; }));
  Settle(200);
  download("/pro/files/accord.mid?again"); // the app's own, after it
  ASSERT_TRUE(Until([&] { return plugin->finishedDownloads.size() + second->finishedDownloads.size() >= 2; }));
  Settle();
  const std::string desktopFolder = sim.Root() + "/Desktop/";
  EXPECT_EQ(plugin->finishedDownloads,
            (std::vector<std::string>{desktopFolder + "accord.mid", desktopFolder + "accord (1).mid"}));
  EXPECT_TRUE(second->finishedDownloads.empty()) << "told of the other instance's download";
  EXPECT_FALSE(std::filesystem::exists(desktopFolder + "accord (2).mid")) << "the other site's download was saved";
}

// Windows a script opens on its own go nowhere; the user's click opens one
// in the system's browser.
TEST_F(HostilePage, OnlyTheUsersClickOpensAWindow)
{
  Eval("window.timer = setInterval(() => window.open('https://example.test/ad'), 50); true");
  Settle(200);
  Eval("clearInterval(window.timer); true");
  EXPECT_TRUE(sim.shell.Opened().empty());

  Eval("var a = document.createElement('a'); a.href = 'https://example.test/doc'; a.target = '_blank';"
       "a.style.cssText = 'position:fixed;inset:0;display:block;visibility:visible'; document.body.append(a); true");
  Click(kWidth / 2, kHeight / 2);
  EXPECT_TRUE(Until([&] { return !sim.shell.Opened().empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(sim.shell.Opened(), std::vector<std::string>{"https://example.test/doc"});
}

// One dialog for each of the page's requests, the browser's own, while the
// host's loop runs on; after a few in a row the page's further dialogs are
// dismissed, and a page looping on alert() lets the user go.
TEST_F(HostilePage, DialogsComeOneAtATimeAndALoopOfThemIsCut)
{
  Click(10, kHeight - 10); // the user's keys go to the page
  ASSERT_TRUE(Until([&] { return Eval("document.hasFocus()") == true; }, std::chrono::seconds(10)));
  // A dialog 300 ms after the last one was closed, eight times.
  Eval("window.shown = 0; setTimeout(async () => { for (let i = 0; i < 8; ++i) { alert('again'); ++window.shown; "
       "await new Promise(r => setTimeout(r, 300)); } }, 0); true");
  for (int answered = 0; answered < 3; ++answered)
  {
    ASSERT_TRUE(Until([&] { return !PageUndimmed(); }, std::chrono::seconds(10))) << "no dialog " << answered;
    PressEnter();
    ASSERT_TRUE(Until([&] { return PageUndimmed(); }, std::chrono::seconds(10))) << "dialog " << answered << " stays";
  }
  EXPECT_TRUE(Until([&] { return Eval("window.shown") == 8; }, std::chrono::seconds(30)))
      << "the page's further dialogs still wait for the user";
  // The last box dismissed, Chromium repaints the page in its own time.
  EXPECT_TRUE(Until([&] { return PageAlone(); }, std::chrono::seconds(5)));
  EXPECT_EQ(Opened(), "") << "a second dialog of the plug-in's own";
}
