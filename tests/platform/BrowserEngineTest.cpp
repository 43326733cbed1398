// The browser engine service without a backend, and the simulated engine's
// own rules that the plug-in's tests rely on.

#include "platform/BrowserEngine.h"
#include "platform/sim/SimBrowserEngine.h"

#include <gtest/gtest.h>

// With no engine installed, the request is refused through the return value alone, and the
// callback never runs.
TEST(BrowserEngine, WithoutABackendNoEnvironmentIsEverCreated)
{
  // The cast tells Install which service to clear, since a bare nullptr has no service type. The
  // returned pointer goes back in on the last line, so later tests find the service they had.
  platform::BrowserEngine* previous = platform::Install(static_cast<platform::BrowserEngine*>(nullptr));
  bool called = false;
  EXPECT_FALSE(platform::Browsers().CreateEnvironment("x", {}, [&](auto) { called = true; }));
  EXPECT_FALSE(called);
  platform::Install(previous);
}

TEST(BrowserEngine, ClosedSimulatedBrowserRaisesNothing)
{
  platform::sim::SimBrowserEngine engine;
  std::shared_ptr<platform::BrowserEnvironment> environment;
  engine.CreateEnvironment("x", {}, [&](auto created) { environment = created; });
  engine.CompleteEnvironment();
  ASSERT_NE(environment, nullptr);
  std::shared_ptr<platform::BrowserController> controller;
  environment->CreateController(nullptr, [&](auto created) { controller = created; });
  engine.CompleteController();
  ASSERT_NE(controller, nullptr);
  // Keeping the browser in its own pointer lets the test post to it after the controller has
  // closed. Message "1" arrives before Close and is counted, "2" comes after it and is not, so the
  // count stays at 1.
  auto browser = engine.LastBrowser();
  int messages = 0;
  controller->CoreWebView()->AddWebMessageReceived([&](const std::string&, const std::string&) { ++messages; });
  browser->PostWebMessage("1");
  controller->Close();
  browser->PostWebMessage("2");
  EXPECT_EQ(messages, 1);
  EXPECT_FALSE(browser->StartNavigation("https://x/"));
}

// A state handler may remove both registrations while it runs.
TEST(BrowserEngine, DownloadHandlersMayRemoveThemselves)
{
  platform::sim::SimDownload download;
  int progress = 0;
  int states = 0;
  const auto bytes = download.AddBytesReceivedChanged([&](platform::DownloadOperation&) { ++progress; });
  // The handler captures the token by reference because AddStateChanged returns it only after the
  // lambda is built. It is filled in by the time Finish runs the handler.
  std::optional<platform::BrowserEventToken> state;
  state = download.AddStateChanged([&](platform::DownloadOperation& sender) {
    ++states;
    sender.RemoveBytesReceivedChanged(*bytes);
    sender.RemoveStateChanged(*state);
  });
  download.Receive(1);
  download.Finish();
  download.Receive(1); // after the end nothing moves
  EXPECT_EQ(progress, 1);
  EXPECT_EQ(states, 1);
  EXPECT_EQ(download.HandlerCount(), 0u);
}
