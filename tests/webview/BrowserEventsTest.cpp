// Engine events: page messages through the deferred queue, navigation,
// new-window requests, scripts and pages.

#include "BrowserFixture.h"

TEST_F(BrowserTest, BurstOfPageMessagesArrivesInOrderInOneDrainAfterTheEvents)
{
  const auto browser = Ready();
  browser->PostWebMessage(R"({"msg":"SAMFUI","msgTag":113})");
  browser->PostWebMessage(R"({"msg":"SAMFUI","msgTag":110})");
  // Nothing is handled inside the engine's events.
  EXPECT_TRUE(view->messages.empty());
  EXPECT_EQ(WakeUpsPosted(), 1u);

  EXPECT_EQ(sim.Pump(), 1u); // one wake-up runs both
  EXPECT_EQ(view->messages,
            (std::vector<std::string>{R"({"msg":"SAMFUI","msgTag":113})", R"({"msg":"SAMFUI","msgTag":110})"}));
}

// A hostile page may post one huge message or flood the queue while the UI
// thread is busy: neither takes more than the bounds.
TEST_F(BrowserTest, PageMessagesAreBoundedInSizeAndWhileTheyWait)
{
  const auto browser = Ready();
  std::string largest(WebView::kMaxPageMessageBytes, ' ');
  browser->PostWebMessage(largest + " "); // over the cap: never copied
  for (int i = 0; i < 3; ++i)
    browser->PostWebMessage(largest); // two fit in the queue's bytes
  sim.Pump();
  EXPECT_EQ(view->messages.size(), 2u);
  view->messages.clear();

  for (size_t i = 0; i < DeferredCalls::kMaxBoundedCalls + 100; ++i)
    browser->PostWebMessage("m");
  sim.Pump();
  EXPECT_EQ(view->messages.size(), DeferredCalls::kMaxBoundedCalls);
  browser->PostWebMessage("after"); // drained, the queue takes messages again
  sim.Pump();
  EXPECT_EQ(view->messages.back(), "after");
}

TEST_F(BrowserTest, CallsQueuedDuringADrainRunInTheSameDrain)
{
  const auto browser = Ready();
  view->onMessage = [&](const std::string& json) {
    if (json == "1")
      browser->PostWebMessage("2");
  };
  browser->PostWebMessage("1");
  EXPECT_EQ(sim.Pump(), 1u);
  EXPECT_EQ(view->messages, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(WakeUpsPosted(), 1u);

  // After the drain a new burst posts a new wake-up.
  browser->PostWebMessage("3");
  EXPECT_EQ(WakeUpsPosted(), 2u);
  sim.Pump();
  EXPECT_EQ(view->messages.back(), "3");
}

TEST_F(BrowserTest, WhenNoWakeUpCanBeHandedOverCallsRunAtOnce)
{
  sim.uiThread.SetPostsFailing(true);
  int runs = 0;
  view->Embedded().Defer([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST_F(BrowserTest, DestroyingTheBrowserOrTheViewDiscardsQueuedCalls)
{
  auto browser = Ready();
  browser->PostWebMessage("lost");
  view->DestroyBrowser();
  sim.Pump();
  EXPECT_TRUE(view->messages.empty());

  browser = Ready();
  browser->PostWebMessage("lost too");
  view.reset();
  sim.Pump(); // the wake-up finds no window
}

TEST_F(BrowserTest, OwnerDestroyedByADeferredCallStopsTheDrain)
{
  const auto browser = Ready();
  int handled = 0;
  view->onMessage = [&](const std::string&) {
    ++handled;
    view.reset();
  };
  browser->PostWebMessage("1");
  browser->PostWebMessage("2");
  sim.Pump();
  EXPECT_EQ(handled, 1);
}

TEST_F(BrowserTest, NavigationAsksTheOwnerAndCancelsWhatItRefuses)
{
  const auto browser = Ready();
  EXPECT_TRUE(browser->StartNavigation("https://app.example/pro/"));
  view->allowNavigation = false;
  EXPECT_FALSE(browser->StartNavigation("file:///c:/x"));
  EXPECT_EQ(view->navigationsAsked, (std::vector<std::string>{"https://app.example/pro/", "file:///c:/x"}));
  // The refused one completed unsuccessfully: nothing loaded.
  EXPECT_EQ(view->events, std::vector<std::string>{"ready"});
  browser->CompleteNavigation(true);
  EXPECT_EQ(view->events, (std::vector<std::string>{"ready", "loaded"}));
}

TEST_F(BrowserTest, NewWindowsNeverOpenAndOnlyWebAndMailLinksGoOutside)
{
  struct Case
  {
    const char* uri;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://example.test/page", true},
      {"http://example.test/", true},
      {"mailto:someone@example.test", true},
      {"file:///C:/Windows/win.ini", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.test/", false}, // schemes compare case-sensitively
      {"about:blank", false},
  };
  const auto browser = Ready();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.uri);
    sim.shell.Reset();
    sim.Advance(1000);
    EXPECT_TRUE(browser->RequestNewWindow(c.uri).handled);
    EXPECT_TRUE(sim.shell.Opened().empty()); // never inside the event
    sim.Pump();
    EXPECT_EQ(sim.shell.Opened(), c.opened ? std::vector<std::string>{c.uri} : std::vector<std::string>{});
  }
  EXPECT_TRUE(view->navigationsAsked.empty());
}

// Only the user's click or key opens a window in the system's browser, and
// at most three a second: a script looping on window.open opens nothing.
TEST_F(BrowserTest, NewWindowsNeedTheUserAndAreRateLimited)
{
  const auto browser = Ready();
  EXPECT_TRUE(browser->RequestNewWindow("https://example.test/ad", false).handled);
  // Nor does the user's click in a frame of another site.
  EXPECT_TRUE(browser->RequestNewWindow("https://example.test/ad", true, "https://evil.test/frame").handled);
  sim.Pump();
  EXPECT_TRUE(sim.shell.Opened().empty());

  for (int i = 0; i < 5; ++i)
    browser->RequestNewWindow("https://example.test/" + std::to_string(i));
  sim.Pump();
  EXPECT_EQ(sim.shell.Opened(),
            (std::vector<std::string>{"https://example.test/0", "https://example.test/1", "https://example.test/2"}));
  sim.Advance(1000);
  browser->RequestNewWindow("https://example.test/later");
  sim.Pump();
  EXPECT_EQ(sim.shell.Opened().back(), "https://example.test/later");
}

TEST_F(BrowserTest, RunScriptHandsTheResultToTheCallable)
{
  const auto browser = Ready();
  std::vector<std::string> results;
  view->RunScript("lnVstPosition(1)");
  view->RunScript("1+1", [&](const std::string& result) { results.push_back(result); });
  EXPECT_EQ(browser->executedScripts, (std::vector<std::string>{"lnVstPosition(1)", "1+1"}));
  browser->CompleteScripts("2");
  EXPECT_EQ(results, std::vector<std::string>{"2"});

  view->RunScript("x", [&](const std::string& result) { results.push_back(result); });
  browser->CompleteScripts(std::nullopt); // no result text: the callable is not called
  EXPECT_EQ(results.size(), 1u);
}

TEST_F(BrowserTest, ShowHtmlNavigatesToTheText)
{
  view->ShowHtml("<p>early</p>"); // no browser yet: nothing
  const auto browser = Ready();
  view->ShowHtml("<p>caf\xC3\xA9</p>");
  EXPECT_EQ(browser->pages, std::vector<std::string>{"<p>caf\xC3\xA9</p>"});
  // The owner's own page goes ahead unasked, later, and loads as any page;
  // its messages are taken.
  view->allowNavigation = false;
  EXPECT_EQ(browser->LoadPages(), 1u);
  EXPECT_TRUE(view->navigationsAsked.empty());
  EXPECT_EQ(view->events, (std::vector<std::string>{"ready", "loaded"}));
  browser->PostWebMessage("key");
  sim.Pump();
  EXPECT_EQ(view->messages, std::vector<std::string>{"key"});
  // An about: or data: address the page itself goes to is the owner's to allow.
  EXPECT_FALSE(browser->StartNavigation("about:blank"));
  EXPECT_FALSE(browser->StartNavigation("data:text/html,x"));
  EXPECT_EQ(view->navigationsAsked, (std::vector<std::string>{"about:blank", "data:text/html,x"}));
}

// Only the document the browser was let load speaks for the page: its
// origin is the admitted navigation's (or it is the owner's own page). A
// document of another site that a frame put at the top, or one the browser
// loaded unasked, posts nothing that reaches the owner.
TEST_F(BrowserTest, PageMessagesComeOnlyFromTheAdmittedDocument)
{
  const auto browser = Ready(); // https://app.example/pro/ admitted
  const struct
  {
    const char* source;
    bool taken;
  } cases[] = {
      {"https://app.example/pro/", true},
      {"https://app.example/pro/chords#x", true},
      {"https://APP.example:443/other", true},
      {"https://app.example:8443/pro/", false},
      {"http://app.example/pro/", false},
      {"https://evil.test/", false},
      {"https://app.example.evil.test/pro/", false},
      {"https://app.example@evil.test/", false},
      {"blob:https://evil.test/5b1c", false},
      {"about:blank", false},
      {"data:text/html,x", false},
      {"", false},
  };
  for (const auto& c : cases)
  {
    view->messages.clear();
    browser->PostWebMessage("m", c.source);
    sim.Pump();
    EXPECT_EQ(view->messages.size(), c.taken ? 1u : 0u) << c.source;
  }

  // A refused navigation leaves the admitted document as it was; an admitted
  // one to another site moves it there.
  view->allowNavigation = false;
  EXPECT_FALSE(browser->StartNavigation("https://evil.test/"));
  view->allowNavigation = true;
  view->messages.clear();
  browser->PostWebMessage("app", "https://app.example/pro/");
  browser->PostWebMessage("evil", "https://evil.test/");
  EXPECT_TRUE(browser->StartNavigation("https://cdn.app.example/x"));
  browser->PostWebMessage("old", "https://app.example/pro/");
  browser->PostWebMessage("new", "https://cdn.app.example/x");
  sim.Pump();
  EXPECT_EQ(view->messages, (std::vector<std::string>{"app", "new"}));
}

// A refused navigation to a web or mail address opens in the system's
// program only when the user's click or key started it, by the same rule as
// windows: a few in a row, then none until the page is quiet.
TEST_F(BrowserTest, RefusedLinksOpenOutsideOnlyByTheUser)
{
  const auto browser = Ready();
  view->allowNavigation = false;
  for (int i = 0; i < 20; ++i)
    EXPECT_FALSE(browser->StartNavigation("https://elsewhere.test/n" + std::to_string(i)));
  EXPECT_FALSE(browser->StartNavigation("mailto:victim@example.test?subject=x"));
  sim.Pump();
  EXPECT_TRUE(sim.shell.Opened().empty()) << "a script's own navigation opened a program";

  for (const char* uri : {"https://elsewhere.test/doc", "mailto:a@example.test", "file:///etc/passwd",
                          "javascript:alert(1)", "https://elsewhere.test/3", "https://elsewhere.test/4"})
    EXPECT_FALSE(browser->StartNavigation(uri, true));
  EXPECT_TRUE(sim.shell.Opened().empty()) << "opened inside the event";
  sim.Pump();
  EXPECT_EQ(sim.shell.Opened(), (std::vector<std::string>{"https://elsewhere.test/doc", "mailto:a@example.test",
                                                          "https://elsewhere.test/3"}));
  // A window the user opens counts in the same run.
  browser->RequestNewWindow("https://elsewhere.test/window");
  sim.Advance(1000);
  EXPECT_FALSE(browser->StartNavigation("https://elsewhere.test/later", true));
  sim.Pump();
  EXPECT_EQ(sim.shell.Opened().size(), 4u);
  EXPECT_EQ(sim.shell.Opened().back(), "https://elsewhere.test/later");
}
