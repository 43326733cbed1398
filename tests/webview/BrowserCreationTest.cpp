// Creation of the embedded browser: the engine calls in order, the injected
// scripts, late and failed creation steps, visibility and the bounds rule.

#include "BrowserFixture.h"

#include <algorithm>
#include <functional>
#include <tuple>

using platform::sim::SimBrowserCore;

// CreateBrowser returns the parent handle at once and only asks for an environment. The
// controller, the browser and the ready event follow when the engine completes its steps, so the
// request is checked before CompleteCreation and the rest after it.
TEST_F(BrowserTest, CreationMakesTheCallsInOrderAndRaisesReadyOnce)
{
  EXPECT_EQ(view->CreateBrowser(parent), parent);
  ASSERT_EQ(engine.EnvironmentRequests().size(), 1u);
  const auto& request = engine.EnvironmentRequests()[0];
  EXPECT_EQ(request.userDataFolder, sim.Root() + "/AppData/LyranexusVST/WebViewCache");
  EXPECT_EQ(request.options.targetCompatibleBrowserVersion, "131.0.2903.40");
  EXPECT_FALSE(request.options.allowSingleSignOnUsingOsPrimaryAccount);
  EXPECT_FALSE(request.options.exclusiveUserDataFolderAccess);
  EXPECT_FALSE(request.options.customCrashReportingEnabled);

  engine.CompleteCreation();
  // The whole list is compared, so an extra, missing or swapped engine call fails the test. The
  // three script entries stand for the three scripts whose text the next test checks.
  const std::vector<std::string> expected = {"CreateEnvironment",
                                             "CreateController",
                                             "CoreWebView",
                                             "SetVisible(1)",
                                             "ApplySettings",
                                             "AddScriptToExecuteOnDocumentCreated",
                                             "AddScriptToExecuteOnDocumentCreated",
                                             "AddScriptToExecuteOnDocumentCreated",
                                             "AddWebMessageReceived",
                                             "AddScriptDialogOpening",
                                             "AddNavigationStarting",
                                             "AddNavigationCompleted",
                                             "AddNewWindowRequested",
                                             "AddDownloadStarting",
                                             "AddProcessFailed",
                                             "SetBounds"};
  EXPECT_EQ(engine.Calls(), expected);
  EXPECT_EQ(engine.LastController()->parent, parent);
  // No SetBrowserBounds came before, so the closing SetBounds carries a default rectangle, without
  // the extra pixel that a given size receives.
  EXPECT_EQ(engine.LastController()->bounds, platform::Rect{});
  EXPECT_EQ(view->events, std::vector<std::string>{"ready"});

  // The settings are compared as one value. A field added to BrowserSettings and changed by the
  // view must be set here too, or the comparison fails.
  platform::BrowserSettings settings;
  settings.scriptEnabled = true;
  settings.defaultScriptDialogsEnabled = false;
  settings.webMessageEnabled = true;
  settings.defaultContextMenusEnabled = false;
  settings.devToolsEnabled = false;
  // The browser's own keys and gestures never act on the app.
  settings.browserAcceleratorKeysEnabled = false;
  settings.zoomControlEnabled = false;
  settings.statusBarEnabled = false;
  settings.swipeNavigationEnabled = false;
  settings.pinchZoomEnabled = false;
  settings.generalAutofillEnabled = false;
  EXPECT_EQ(engine.LastBrowser()->settings, settings);
}

// Order matters as well as text: the first script defines IPlugSendMsg, which the two key
// listeners call. The listeners differ only in the event name and in isUp, and both stay silent
// while the focused element's type is "text".
TEST_F(BrowserTest, InjectsTheThreeScriptsByteExact)
{
  const auto browser = Ready();
  const std::vector<std::string> expected = {
      "function IPlugSendMsg(m) {window.chrome.webview.postMessage(m)};",
      "document.addEventListener('keydown', function(e) { if(document.activeElement.type != \"text\") { "
      "IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey, 'C': e.ctrlKey, 'A': "
      "e.altKey, 'isUp': false}); }});",
      "document.addEventListener('keyup', function(e) { if(document.activeElement.type != \"text\") { "
      "IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey, 'C': e.ctrlKey, 'A': "
      "e.altKey, 'isUp': true}); }});"};
  EXPECT_EQ(browser->documentScripts, expected);
}

TEST_F(BrowserTest, DevToolsSwitchBothToolsAndContextMenus)
{
  // Asked for before creation, so the choice has to be kept and reach the settings applied to the
  // new browser. Without it both settings are off, as the first test shows.
  view->EnableDevTools(true);
  const auto browser = Ready();
  ASSERT_TRUE(browser->settings.has_value());
  EXPECT_TRUE(browser->settings->devToolsEnabled);
  EXPECT_TRUE(browser->settings->defaultContextMenusEnabled);
}

// A creation step that completes after the view is gone touches nothing.
TEST_F(BrowserTest, LateCreationCallbackAfterDestructionDoesNothing)
{
  view->CreateBrowser(parent);
  // The view goes while its environment request is still open. The completion must notice this and
  // ask for no controller, which is why none is pending afterwards.
  view.reset();
  EXPECT_TRUE(engine.CompleteEnvironment());
  EXPECT_EQ(engine.PendingControllers(), 0u);

  // The same again, one step later: now the environment has arrived and the controller request is
  // the one left open when the view goes.
  view = std::make_unique<RecordingView>();
  view->CreateBrowser(parent);
  EXPECT_TRUE(engine.CompleteEnvironment());
  view.reset();
  EXPECT_TRUE(engine.CompleteController());
  // The controller came into being, but nobody took it: no call was made on it.
  EXPECT_EQ(engine.Calls().back(), "CreateController");
}

// The lost-window restart destroys the browser and creates a new one: the
// old creation, completing late, must not become a second browser.
TEST_F(BrowserTest, CreationStepOfADestroyedBrowserIsIgnored)
{
  view->CreateBrowser(parent);
  view->DestroyBrowser();
  view->CreateBrowser(parent);
  engine.CompleteEnvironment(); // the first creation's
  // Two requests are open and the older one completes first. The view is alive and is creating
  // again, so a check that it merely exists would not be enough to reject the old step.
  EXPECT_EQ(engine.PendingControllers(), 0u);
  // Completes the second creation. One controller and one ready event show that the first creation
  // added nothing.
  engine.CompleteCreation();
  EXPECT_EQ(engine.Controllers().size(), 1u);
  EXPECT_EQ(view->events, std::vector<std::string>{"ready"});
}

namespace
{
// The notices shown in `parent`.
std::function<std::vector<platform::sim::WindowRecord>()> NoticeFinder(platform::sim::Simulation& sim,
                                                                       platform::WindowHandle parent)
{
  // The child windows are searched afresh on each call, so one finder serves before and after a
  // change. It holds the simulation by reference and must not outlive it.
  return [&sim, parent] {
    std::vector<platform::sim::WindowRecord> found;
    for (platform::WindowHandle child : sim.windows.Children(parent))
      if (auto record = sim.windows.Inspect(child); record && record->role == platform::sim::WindowRole::Notice)
        found.push_back(*record);
    return found;
  };
}
} // namespace

// Each case breaks creation at a different step, then lets the same view try again. `before` sets
// up a fault that the engine must already have when creation starts; `after` drives the steps by
// hand up to the one that fails.
TEST_F(BrowserTest, AFailedCreationStepSaysSoAndLetsTheNextCreationStartOver)
{
  struct Case
  {
    const char* name;
    std::function<void(platform::sim::SimBrowserEngine&)> before; // runs before CreateBrowser
    std::function<void(platform::sim::SimBrowserEngine&)> after;
    const char* notice;
  };
  const auto nothing = [](auto&) {};
  // The expected notice depends on how far creation came. Without an environment the runtime
  // notice is shown; once an environment exists, a missing controller or browser gives the stopped
  // notice.
  const std::vector<Case> cases = {
      {"no runtime", [](auto& e) { e.SetRuntimeInstalled(false); }, nothing, EmbeddedBrowser::kNoRuntimeNotice},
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
  const auto notices = NoticeFinder(sim, parent);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    engine.Reset();
    // A fresh view starts with an empty event list, so each case can compare the whole list.
    view = std::make_unique<RecordingView>();
    c.before(engine);
    EXPECT_EQ(view->CreateBrowser(parent), parent);
    c.after(engine);
    engine.CompleteCreation(); // nothing more may be pending
    // The owner hears that there is no browser, never that one is ready,
    // and the window names the cause.
    EXPECT_EQ(view->events, std::vector<std::string>{"stopped"});
    // Must be an assertion that ends the test, because the next line reads the first element.
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].title, c.notice);
    // Without a browser, pages and scripts go nowhere.
    view->ShowHtml("<p>x</p>");
    bool called = false;
    view->RunScript("1", [&](const std::string&) { called = true; });
    EXPECT_FALSE(called);
    for (const auto& controller : engine.Controllers())
      EXPECT_EQ(controller->core, nullptr);

    // Once the cause is gone, the next creation gives a page and no notice.
    engine.Reset();
    // The same view is used again, so its events add up: "stopped" from the failed attempt, then
    // "ready" from this one.
    view->CreateBrowser(parent);
    engine.CompleteCreation();
    EXPECT_EQ(view->events, (std::vector<std::string>{"stopped", "ready"}));
    EXPECT_TRUE(notices().empty());
    view->DestroyBrowser();
  }
}

TEST_F(BrowserTest, VisibilityWaitsForTheControllerAndThenGoesStraightToIt)
{
  view->CreateBrowser(parent);
  // There is no controller yet, so the wish has to be remembered and applied at creation in place
  // of the usual visible state.
  view->SetBrowserVisible(false);
  engine.CompleteCreation();
  EXPECT_FALSE(engine.LastController()->visible);
  view->SetBrowserVisible(true);
  EXPECT_TRUE(engine.LastController()->visible);
}

// The editor's sizes are the host's pixels at every DPI: the browser covers
// them with one extra pixel, its coordinates rounded up.
TEST_F(BrowserTest, BoundsArePixelsAtEveryDpiRoundingUpWithOneExtraPixel)
{
  struct Case
  {
    std::uint32_t dpi;
    bool dpiFunction;
    float x, y, width, height, zoom;
    platform::Rect expected;
  };
  // The expected rectangle holds edges, not sizes: in the fourth row 106 is the right edge, 3.5 +
  // 101.2 = 104.7 rounded up to 105, plus 1. Neither DPI nor zoom scales it: 1500 wide at 144 DPI
  // and zoom 1.5 still ends at 1501. The last row gives the same result when the DPI function is
  // unavailable.
  const std::vector<Case> cases = {
      {144, true, 0, 0, 1200, 900, 1.0f, {0, 0, 1201, 901}},
      {144, true, 0, 0, 1500, 900, 1.5f, {0, 0, 1501, 901}},
      {96, true, 0, 0, 800, 600, 1.0f, {0, 0, 801, 601}},
      {120, true, 3.5f, 5, 101.2f, 99, 0.5f, {4, 5, 106, 105}}, // ceil(104.7) + 1, ceil(104) + 1
      {144, false, 0, 0, 800, 600, 1.0f, {0, 0, 801, 601}},
  };
  const auto browser = Ready();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.dpi);
    sim.windows.SetDpi(parent, c.dpi);
    sim.windows.SetDpiFunctionAvailable(c.dpiFunction);
    view->SetBrowserBounds(c.x, c.y, c.width, c.height, c.zoom);
    EXPECT_EQ(engine.LastController()->bounds, c.expected);
    // The zooms used, 0.5, 1.0 and 1.5, are exact in a float, so widening them to double allows an
    // exact comparison.
    EXPECT_EQ(engine.LastController()->zoomFactor, static_cast<double>(c.zoom));
  }
}

TEST_F(BrowserTest, BoundsSetBeforeCreationAreAppliedAtCreation)
{
  sim.windows.SetDpi(parent, 144);
  view->CreateBrowser(parent);
  // Falls between the request and its completion, when there is no controller to take the bounds.
  // They are kept and applied later, by the same rule: 1200 by 900 becomes 1201 by 901.
  view->SetBrowserBounds(0, 0, 1200, 900, 1.0f);
  engine.CompleteCreation();
  EXPECT_EQ(engine.LastController()->bounds, (platform::Rect{0, 0, 1201, 901}));
  // Creation applies only the rectangle here. The zoom factor stays unset, whereas
  // SetBrowserBounds on a live controller sets it.
  EXPECT_FALSE(engine.LastController()->zoomFactor.has_value());
}

TEST_F(BrowserTest, TransparentBackgroundOnlyWhenAskedAndOffered)
{
  const auto plain = Ready();
  EXPECT_FALSE(engine.LastController()->background.has_value());

  view = std::make_unique<RecordingView>();
  // Set before Ready because the background is chosen while the browser is being created.
  view->Embedded().transparentBackground = true;
  Ready();
  EXPECT_EQ(engine.LastController()->background, (platform::BrowserColor{0, 0, 0, 0}));

  view = std::make_unique<RecordingView>();
  view->Embedded().transparentBackground = true;
  engine.SetControllersOfferBackground(false);
  Ready();
  EXPECT_FALSE(engine.LastController()->background.has_value());
  // A controller that cannot take a background colour is no failure: the colour is left out and
  // creation still ends in ready.
  EXPECT_EQ(view->events, std::vector<std::string>{"ready"});
}

TEST_F(BrowserTest, BrowserWithoutDownloadEventIsStillReady)
{
  // The download event is optional. Its absence must not be handled like a failed creation step,
  // which would report "stopped".
  engine.SetBrowsersOfferDownloads(false);
  Ready();
  EXPECT_EQ(view->events, std::vector<std::string>{"ready"});
}

TEST_F(BrowserTest, DestroyBrowserClosesTheControllerAndAllowsANewCreation)
{
  Ready();
  // Kept so that the old controller can still be examined after the view has let go of it.
  const auto first = engine.LastController();
  view->DestroyBrowser();
  EXPECT_TRUE(first->closed);
  view->ShowHtml("<p>gone</p>");
  EXPECT_TRUE(first->core->pages.empty());

  Ready();
  EXPECT_EQ(engine.Controllers().size(), 2u);
  // The second creation starts from a new environment request; the first environment is not
  // reused.
  EXPECT_EQ(engine.EnvironmentRequests().size(), 2u);
  EXPECT_EQ(view->events, (std::vector<std::string>{"ready", "ready"}));
}

TEST_F(BrowserTest, ABrowserProcessThatDiesLeavesTheNoticeAndAWayBack)
{
  const auto notices = NoticeFinder(sim, parent);
  view->SetBrowserBounds(0, 0, 400, 300, 1.0f);
  auto core = Ready();
  ASSERT_NE(core, nullptr);
  core->FailProcess();
  EXPECT_TRUE(notices().empty()); // said after the engine's event, not inside it
  // Runs the deferred work. Only then does the view close the controller, report "stopped" and
  // show the notice.
  sim.Pump();
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].title, EmbeddedBrowser::kBrowserStoppedNotice) << "the cause is named";
  EXPECT_EQ(view->events, (std::vector<std::string>{"ready", "stopped"}));
  EXPECT_TRUE(engine.LastController()->closed);
  // Scripts and pages now go nowhere instead of to a dead browser.
  view->RunScript("1");
  view->ShowHtml("<p>");
  EXPECT_TRUE(core->executedScripts.empty());
  EXPECT_TRUE(core->pages.empty());

  // Opening the editor again makes a new browser and drops the notice.
  view->CreateBrowser(parent);
  EXPECT_TRUE(notices().empty());
  engine.CompleteCreation();
  EXPECT_NE(engine.LastBrowser(), core);
}

TEST_F(BrowserTest, WithoutARuntimeThePluginWindowShowsANotice)
{
  const auto notices = NoticeFinder(sim, parent);

  // Refused at once (no runtime installed) and refused later (no environment).
  for (bool refusedAtOnce : {true, false})
  {
    SCOPED_TRACE(refusedAtOnce ? "no runtime" : "no environment");
    engine.Reset();
    view = std::make_unique<RecordingView>();
    engine.SetRuntimeInstalled(!refusedAtOnce);
    view->SetBrowserBounds(0, 0, 400, 300, 1.0f);
    view->CreateBrowser(parent);
    // A missing runtime is reported within CreateBrowser itself, so the notice is already there.
    // In the other round the request is still open and the test has to fail it.
    if (!refusedAtOnce)
    {
      EXPECT_TRUE(notices().empty()); // nothing is said while creation may still succeed
      engine.CompleteEnvironment(false);
    }
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_NE(notices()[0].title.find("WebView2 Runtime"), std::string::npos);
    const auto children = sim.windows.Children(parent);
    // The finder returns records without window handles, so the children are walked again to ask
    // about visibility. One match is enough, since exactly one notice was counted above.
    EXPECT_TRUE(std::any_of(children.begin(), children.end(), [&](platform::WindowHandle child) {
      return sim.windows.Inspect(child)->role == platform::sim::WindowRole::Notice && sim.windows.IsVisible(child);
    }));
    EXPECT_EQ(view->events, std::vector<std::string>{"stopped"}); // the page never becomes ready

    // Resized, it repaints all of itself: its text centred for the new width.
    view->SetBrowserBounds(0, 0, 500, 350, 1.0f);
    // The notice follows the browser's bounds rule, so 500 by 350 becomes 501 by 351. The painted
    // size must match in full, not just cover the strip gained over the former 400 by 300.
    EXPECT_EQ(notices()[0].width, 501);
    EXPECT_EQ(notices()[0].height, 351);
    EXPECT_EQ(notices()[0].paintedWidth, 501);
    EXPECT_EQ(notices()[0].paintedHeight, 351);

    // The notice is a child of the parent window, which both rounds share. Left behind, it would
    // be counted in the next round, where exactly one is expected.
    view->DestroyBrowser();
    EXPECT_TRUE(notices().empty());
  }
}
