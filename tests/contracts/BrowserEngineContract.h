#pragma once
// The browser engine's contract: what the editor relies on from the engine,
// as WebView2 behaves, held the same on every engine that can run here (the
// simulation and Chromium; on Win32 under Wine, where no WebView2 runtime
// runs, only its absence).
//
// The engine's side is the same on every backend; the page's side is not. A
// backend supplies the page's actions: real JavaScript in a real page, or
// the simulation's own raise functions. Each backend's test program
// supplies one type, `Engine`, and instantiates the suites with it:
//
//   struct Engine
//   {
//     static constexpr bool kRunsScripts; // the page's JavaScript runs (its results, its document)
//     std::string Missing();              // why the engine cannot run here, "" when it can
//     platform::BrowserEngine& Get();
//     void Turn();                        // one turn of the UI thread's loop: the engine
//                                         // completes and raises only here
//     void RemoveRuntime();               // no runtime: the next creations fail at once
//     void BreakRuntime();                // a runtime that does not start: they complete with null
//     std::string Folder();               // a scratch folder of the test's own
//     // The page's actions on a page the contract has shown (these and
//     // BreakRuntime may be left out where only the runtime contract is
//     // instantiated):
//     void PostMessages(const BrowserPage&, const std::vector<std::string>& json);
//     void Navigate(const BrowserPage&, const std::string& url);
//     void OpenWindow(const BrowserPage&, const std::string& url, bool userGesture);
//     // alert/confirm/prompt; the call returned gives the JSON of what the
//     // page's call returned, nullopt while the page waits.
//     std::function<std::optional<std::string>()> OpenDialog(const BrowserPage&, int kind, const std::string& message,
//                                                            const std::string& defaultText);
//     void Download(const BrowserPage&, const std::string& fileName, const std::string& content);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Sim, BrowserEngineContract, SimEngine);

#include "platform/BrowserEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace contracts
{

// A page the contract shows, with the environment it was made in.
struct BrowserPage
{
  platform::BrowserEnvironment& environment;
  platform::BrowserCore& core;
};

template <class Engine>
class BrowserTestBase : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (const std::string missing = engine.Missing(); !missing.empty())
      GTEST_SKIP() << missing;
  }

  // Turns the loop until `done` holds, at most `turns` times.
  bool Until(const std::function<bool()>& done, int turns = 2000)
  {
    for (int i = 0; !done(); ++i)
    {
      if (i == turns)
        return false;
      engine.Turn();
    }
    return true;
  }
  void Settle(int turns = 30)
  {
    for (int i = 0; i < turns; ++i)
      engine.Turn();
  }

  Engine engine;
};

// The runtime's absence, the one contract every backend can keep.
template <class Engine>
class BrowserRuntimeContract : public BrowserTestBase<Engine>
{
};
TYPED_TEST_SUITE_P(BrowserRuntimeContract);

TYPED_TEST_P(BrowserRuntimeContract, WithoutARuntimeCreationFailsAtOnceAndNeverCompletes)
{
  this->engine.RemoveRuntime();
  bool called = false;
  EXPECT_FALSE(this->engine.Get().CreateEnvironment(this->engine.Folder(), {}, [&](auto) { called = true; }));
  this->Settle();
  EXPECT_FALSE(called);
}

REGISTER_TYPED_TEST_SUITE_P(BrowserRuntimeContract, WithoutARuntimeCreationFailsAtOnceAndNeverCompletes);

// A browser made through the engine, on a page of the contract's own.
template <class Engine>
class BrowserEngineContract : public BrowserTestBase<Engine>
{
protected:
  void TearDown() override
  {
    if (controller)
      controller->Close();
    core.reset();
    controller.reset();
    environment.reset();
  }

  // An environment, a controller and its browser, with recording handlers.
  void Open()
  {
    bool called = false;
    ASSERT_TRUE(this->engine.Get().CreateEnvironment(this->engine.Folder(), {}, [&](auto created) {
      called = true;
      environment = created;
    }));
    EXPECT_FALSE(called) << "completed inside the call";
    ASSERT_TRUE(this->Until([&] { return called; }));
    ASSERT_NE(environment, nullptr);
    called = false;
    ASSERT_TRUE(environment->CreateController(nullptr, [&](auto created) {
      called = true;
      controller = created;
    }));
    EXPECT_FALSE(called) << "completed inside the call";
    ASSERT_TRUE(this->Until([&] { return called; }));
    ASSERT_NE(controller, nullptr);
    core = controller->CoreWebView();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(controller->CoreWebView(), core) << "one browser per controller";
    core->AddWebMessageReceived([this](const std::string& json, const std::string& source) {
      messages.push_back(json);
      sources.push_back(source);
    });
    core->AddNavigationStarting([this](platform::NavigationStartingArgs& args) {
      started.push_back(args.uri);
      args.cancel = args.uri.find("refused") != std::string::npos;
    });
    core->AddNavigationCompleted([this](bool success) { completed.push_back(success); });
  }

  // Shows a page and waits until it has loaded.
  void Show(const std::string& html)
  {
    const std::size_t before = completed.size();
    const std::size_t startedBefore = started.size();
    ASSERT_TRUE(core->NavigateToString(html));
    EXPECT_EQ(started.size(), startedBefore) << "NavigationStarting inside NavigateToString";
    ASSERT_TRUE(this->Until([&] { return completed.size() > before; }));
    ASSERT_GT(started.size(), startedBefore);
    EXPECT_EQ(started.back().rfind("data:", 0), 0u) << started.back();
    ASSERT_TRUE(completed.back());
  }

  std::optional<std::string> Evaluate(const std::string& script)
  {
    bool called = false;
    std::optional<std::string> result;
    EXPECT_TRUE(core->ExecuteScript(script, [&](const std::optional<std::string>& json) {
      called = true;
      result = json;
    }));
    EXPECT_FALSE(called) << "completed inside the call";
    EXPECT_TRUE(this->Until([&] { return called; }));
    return result;
  }

  BrowserPage Page() { return {*environment, *core}; }

  std::shared_ptr<platform::BrowserEnvironment> environment;
  std::shared_ptr<platform::BrowserController> controller;
  std::shared_ptr<platform::BrowserCore> core;
  std::vector<std::string> messages;
  std::vector<std::string> sources; // of each message
  std::vector<std::string> started;
  std::vector<bool> completed;
};
TYPED_TEST_SUITE_P(BrowserEngineContract);

TYPED_TEST_P(BrowserEngineContract, ARuntimeThatDoesNotStartCompletesTheCreationWithNothing)
{
  this->engine.BreakRuntime();
  bool called = false;
  std::shared_ptr<platform::BrowserEnvironment> created;
  ASSERT_TRUE(this->engine.Get().CreateEnvironment(this->engine.Folder(), {}, [&](auto made) {
    called = true;
    created = made;
  }));
  EXPECT_FALSE(called) << "never inside the call";
  ASSERT_TRUE(this->Until([&] { return called; }));
  EXPECT_EQ(created, nullptr);
}

// The page's messages arrive as the JSON of postMessage's argument, in the
// order posted, never inside the call that made the page post them (while
// the settings allow them); scripts answer with their result's JSON.
TYPED_TEST_P(BrowserEngineContract, PageMessagesArriveAsJsonAndScriptsAnswerWithTheirResult)
{
  ASSERT_NO_FATAL_FAILURE(this->Open());
  ASSERT_NO_FATAL_FAILURE(this->Show("<p>page</p>"));
  const std::vector<std::string> posted = {"{\"msg\":\"SAMFUI\",\"msgTag\":113,\"text\":\"\xC3\xA9\xC3\xA8\"}",
                                           "\"texte\"", "[1,true,null]", "42"};
  this->engine.PostMessages(this->Page(), posted);
  EXPECT_TRUE(this->messages.empty()) << "raised inside the call";
  ASSERT_TRUE(this->Until([&] { return this->messages.size() >= posted.size(); }));
  this->Settle();
  EXPECT_EQ(this->messages, posted);
  // Sent by the page NavigateToString shows, whose address is its own.
  for (const std::string& source : this->sources)
    EXPECT_TRUE(source.rfind("data:", 0) == 0 || source.rfind("about:", 0) == 0) << source;

  // Turned off, the page's messages reach no handler.
  platform::BrowserSettings settings;
  settings.webMessageEnabled = false;
  ASSERT_TRUE(this->core->ApplySettings(settings));
  this->messages.clear();
  this->engine.PostMessages(this->Page(), {"1"});
  this->Settle();
  EXPECT_TRUE(this->messages.empty());

  if constexpr (!TypeParam::kRunsScripts)
    return;
  const struct
  {
    const char* script;
    const char* result;
  } cases[] = {
      {"1+1", "2"},          {"'a\"b'", "\"a\\\"b\""},          {"({x:[1,true,null]})", "{\"x\":[1,true,null]}"},
      {"undefined", "null"}, {"throw new Error('no')", "null"}, {"document.querySelector('p').textContent", "\"page\""},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(this->Evaluate(c.script), std::optional<std::string>(c.result));
  }
}

TYPED_TEST_P(BrowserEngineContract, DocumentScriptsRunBeforeThePagesOwnOnEveryDocument)
{
  if constexpr (!TypeParam::kRunsScripts)
    GTEST_SKIP() << "no page script runs on this backend";
  ASSERT_NO_FATAL_FAILURE(this->Open());
  ASSERT_TRUE(this->core->AddScriptToExecuteOnDocumentCreated("window.seen=(window.seen||[]).concat('document');"));
  for (const char* page : {"first", "second"})
  {
    SCOPED_TRACE(page);
    ASSERT_NO_FATAL_FAILURE(
        this->Show(std::string("<script>window.seen=(window.seen||[]).concat('") + page + "');</script>"));
    EXPECT_EQ(this->Evaluate("window.seen"), "[\"document\",\"" + std::string(page) + "\"]");
  }
}

// NavigateToString is a navigation like any (raised later, loaded); one the
// handler cancels never loads and completes unsuccessfully.
TYPED_TEST_P(BrowserEngineContract, RefusedNavigationNeverLoadsAndAllowedOneDoes)
{
  ASSERT_NO_FATAL_FAILURE(this->Open());
  ASSERT_NO_FATAL_FAILURE(this->Show("<p id=a>stays</p>"));
  const std::size_t before = this->completed.size();
  this->engine.Navigate(this->Page(), "https://refused.test/");
  ASSERT_TRUE(this->Until([&] { return !this->started.empty() && this->started.back() == "https://refused.test/"; }));
  ASSERT_TRUE(this->Until([&] { return this->completed.size() > before; }));
  this->Settle();
  EXPECT_EQ(std::vector<bool>(this->completed.begin() + std::ptrdiff_t(before), this->completed.end()),
            std::vector<bool>{false});
  if constexpr (TypeParam::kRunsScripts)
  {
    EXPECT_EQ(this->Evaluate("document.getElementById('a') !== null"), "true");
  }
}

// window.open by a script alone is not the user's; on a click it is.
TYPED_TEST_P(BrowserEngineContract, AWindowAScriptOpensIsNotUserInitiated)
{
  ASSERT_NO_FATAL_FAILURE(this->Open());
  std::vector<platform::NewWindowRequestedArgs> requested;
  this->core->AddNewWindowRequested([&](platform::NewWindowRequestedArgs& args) {
    requested.push_back(args);
    args.handled = true;
  });
  ASSERT_NO_FATAL_FAILURE(this->Show("<p>windows</p>"));
  for (const bool gesture : {false, true})
  {
    SCOPED_TRACE(gesture ? "with a gesture" : "by a script alone");
    requested.clear();
    this->engine.OpenWindow(this->Page(), "https://example.test/new", gesture);
    ASSERT_TRUE(this->Until([&] { return !requested.empty(); }));
    this->Settle();
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].uri, "https://example.test/new");
    EXPECT_EQ(requested[0].userInitiated, gesture);
  }
}

// The page's dialog waits for the deferral's completion and gets the answer
// the handler gave; without a deferral it gets it when the handler returns.
TYPED_TEST_P(BrowserEngineContract, DialogsWaitForTheirAnswer)
{
  const struct
  {
    int kind;
    bool defer;
    bool accept;
    const char* typed;
    const char* returned;
  } cases[] = {
      {platform::kScriptDialogAlert, true, true, nullptr, "null"},
      {platform::kScriptDialogConfirm, true, true, nullptr, "true"},
      {platform::kScriptDialogConfirm, true, false, nullptr, "false"},
      {platform::kScriptDialogPrompt, true, true, "R\xC3\xA9", "\"R\xC3\xA9\""},
      {platform::kScriptDialogPrompt, true, false, "ignored", "null"},
      {platform::kScriptDialogConfirm, false, true, nullptr, "true"},
      {platform::kScriptDialogConfirm, false, false, nullptr, "false"},
  };
  ASSERT_NO_FATAL_FAILURE(this->Open());
  std::vector<std::shared_ptr<platform::ScriptDialogArgs>> dialogs;
  std::shared_ptr<platform::BrowserDeferral> deferral;
  const auto* current = &cases[0];
  this->core->AddScriptDialogOpening([&](const std::shared_ptr<platform::ScriptDialogArgs>& args) {
    dialogs.push_back(args);
    if (current->defer)
    {
      deferral = args->GetDeferral();
      return;
    }
    if (current->accept)
      args->Accept();
  });
  ASSERT_NO_FATAL_FAILURE(this->Show("<p>dialogs</p>"));
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.defer ? " deferred" : "") << " returns " << c.returned);
    current = &c;
    dialogs.clear();
    deferral.reset();
    const auto returned = this->engine.OpenDialog(this->Page(), c.kind, "Nom ?", "Sans titre");
    ASSERT_TRUE(this->Until([&] { return !dialogs.empty(); }));
    EXPECT_EQ(dialogs[0]->Kind(), c.kind);
    EXPECT_EQ(dialogs[0]->Message(), "Nom ?");
    if (c.kind == platform::kScriptDialogPrompt)
    {
      EXPECT_EQ(dialogs[0]->DefaultText(), "Sans titre");
    }
    if (c.defer)
    {
      ASSERT_NE(deferral, nullptr);
      this->Settle();
      EXPECT_EQ(returned(), std::nullopt) << "the page waits for the deferral";
      if (c.typed != nullptr)
      {
        EXPECT_TRUE(dialogs[0]->SetResultText(c.typed));
      }
      if (c.accept)
      {
        EXPECT_TRUE(dialogs[0]->Accept());
      }
      EXPECT_TRUE(deferral->Complete());
      EXPECT_FALSE(deferral->Complete()) << "a deferral completes once";
    }
    ASSERT_TRUE(this->Until([&] { return returned().has_value(); }));
    EXPECT_EQ(returned(), c.returned);
    this->Settle(5);
    EXPECT_EQ(dialogs.size(), 1u);
  }
}

// A download reports its progress and its end to the handlers registered
// (not to one removed), and lands at the path the handler chose.
TYPED_TEST_P(BrowserEngineContract, DownloadReportsProgressAndEndAndLandsWhereTheHandlerChose)
{
  ASSERT_NO_FATAL_FAILURE(this->Open());
  const std::string chosen = this->engine.Folder() + "/choisi.mid";
  std::shared_ptr<platform::DownloadOperation> operation;
  std::string proposed;
  std::vector<std::int64_t> received;
  std::vector<int> states;
  int removedCalls = 0;
  this->core->AddDownloadStarting([&](platform::DownloadStartingArgs& args) {
    EXPECT_TRUE(args.SetHandled(true));
    operation = args.Operation();
    proposed = args.ResultFilePath();
    EXPECT_TRUE(args.SetResultFilePath(chosen));
    operation->AddBytesReceivedChanged(
        [&](platform::DownloadOperation& sender) { received.push_back(sender.BytesReceived()); });
    const auto removed = operation->AddStateChanged([&](platform::DownloadOperation&) { ++removedCalls; });
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(operation->RemoveStateChanged(*removed));
    EXPECT_FALSE(operation->RemoveStateChanged(*removed));
    operation->AddStateChanged([&](platform::DownloadOperation& sender) { states.push_back(sender.State()); });
  });
  ASSERT_NO_FATAL_FAILURE(this->Show("<p>downloads</p>"));
  this->engine.Download(this->Page(), "accord.mid", "MThd");
  ASSERT_TRUE(this->Until([&] { return !states.empty(); }));
  this->Settle();
  EXPECT_EQ(std::filesystem::path(proposed).filename(), "accord.mid");
  EXPECT_EQ(states, std::vector<int>{platform::kDownloadCompleted});
  EXPECT_EQ(operation->State(), platform::kDownloadCompleted);
  EXPECT_EQ(operation->ResultFilePath(), chosen);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), 4);
  EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
  EXPECT_EQ(operation->BytesReceived(), 4);
  EXPECT_EQ(removedCalls, 0);
  std::ifstream saved(chosen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "MThd");
}

// A file that takes a download's name while it runs (the user's, another
// download's) is kept: the download is saved under the next free name and
// reports where.
TYPED_TEST_P(BrowserEngineContract, FinishedDownloadNeverReplacesAFile)
{
  ASSERT_NO_FATAL_FAILURE(this->Open());
  const std::string folder = this->engine.Folder();
  const std::string chosen = folder + "/accord.mid";
  std::shared_ptr<platform::DownloadOperation> operation;
  this->core->AddDownloadStarting([&](platform::DownloadStartingArgs& args) {
    operation = args.Operation();
    args.SetResultFilePath(chosen);
    std::ofstream(chosen) << "the user's own";
  });
  ASSERT_NO_FATAL_FAILURE(this->Show("<p>downloads</p>"));
  this->engine.Download(this->Page(), "accord.mid", "MThd");
  ASSERT_TRUE(this->Until([&] { return operation && operation->State() != platform::kDownloadInProgress; }));
  EXPECT_EQ(operation->State(), platform::kDownloadCompleted);
  EXPECT_EQ(operation->ResultFilePath(), folder + "/accord (1).mid");
  std::ifstream user(chosen), saved(folder + "/accord (1).mid");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(user), {}), "the user's own");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "MThd");
}

// Closed, the browser raises nothing more, not even what the page was doing
// as it closed, and every call on it fails.
TYPED_TEST_P(BrowserEngineContract, AfterCloseNothingIsRaisedAndEveryCallFails)
{
  ASSERT_NO_FATAL_FAILURE(this->Open());
  int dialogs = 0;
  this->core->AddScriptDialogOpening([&](const std::shared_ptr<platform::ScriptDialogArgs>&) { ++dialogs; });
  ASSERT_NO_FATAL_FAILURE(this->Show("<p>closing</p>"));
  this->engine.PostMessages(this->Page(), {"1"});
  this->engine.Navigate(this->Page(), "https://refused.test/");
  const std::size_t startedBefore = this->started.size();
  const std::size_t completedBefore = this->completed.size();
  EXPECT_TRUE(this->controller->Close());
  this->Settle();
  EXPECT_TRUE(this->messages.empty());
  EXPECT_EQ(this->started.size(), startedBefore);
  EXPECT_EQ(this->completed.size(), completedBefore);
  EXPECT_EQ(dialogs, 0);

  EXPECT_FALSE(this->controller->Close());
  EXPECT_FALSE(this->core->ApplySettings({}));
  EXPECT_FALSE(this->core->AddScriptToExecuteOnDocumentCreated("1"));
  EXPECT_FALSE(this->core->ExecuteScript("1", {}));
  EXPECT_FALSE(this->core->NavigateToString("<p>"));
  EXPECT_FALSE(this->controller->SetBounds({0, 0, 100, 100}));
  this->Settle();
  EXPECT_EQ(this->started.size(), startedBefore);
  this->controller.reset();
}

REGISTER_TYPED_TEST_SUITE_P(BrowserEngineContract, ARuntimeThatDoesNotStartCompletesTheCreationWithNothing,
                            PageMessagesArriveAsJsonAndScriptsAnswerWithTheirResult,
                            DocumentScriptsRunBeforeThePagesOwnOnEveryDocument,
                            RefusedNavigationNeverLoadsAndAllowedOneDoes, AWindowAScriptOpensIsNotUserInitiated,
                            DialogsWaitForTheirAnswer, DownloadReportsProgressAndEndAndLandsWhereTheHandlerChose,
                            FinishedDownloadNeverReplacesAFile, AfterCloseNothingIsRaisedAndEveryCallFails);

} // namespace contracts
