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
  EXPECT_TRUE(view->navigationsAsked.empty()) << "the navigation starts later";
  // Loaded as any page: asked of the owner, then loaded.
  EXPECT_EQ(browser->LoadPages(), 1u);
  ASSERT_EQ(view->navigationsAsked.size(), 1u);
  EXPECT_EQ(view->navigationsAsked[0].rfind("data:text/html", 0), 0u);
  EXPECT_EQ(view->events, (std::vector<std::string>{"ready", "loaded"}));
}
