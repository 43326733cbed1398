// The page's script dialogs, answered with native dialogs after the event.

#include "BrowserFixture.h"

TEST_F(BrowserTest, AlertShowsAnInformationBoxAndAccepts)
{
  const auto browser = Ready();
  const auto alert = browser->OpenScriptDialog(platform::kScriptDialogAlert, "Enregistr\xC3\xA9");
  EXPECT_TRUE(dialogs.MessageBoxes().empty()); // not inside the event
  EXPECT_FALSE(alert->Answered());
  sim.Pump();
  ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
  const auto& box = dialogs.MessageBoxes()[0];
  EXPECT_EQ(box.caption, "LyraNexus");
  EXPECT_EQ(box.text, "Enregistr\xC3\xA9");
  EXPECT_FALSE(box.confirm) << "a message, with OK alone";
  EXPECT_EQ(box.owner, frame); // the visible top-level window of the parent
  EXPECT_TRUE(alert->accepted);
  EXPECT_TRUE(alert->Answered());
}

TEST_F(BrowserTest, ConfirmAndBeforeUnloadAcceptOnlyOk)
{
  struct Case
  {
    int kind;
    bool answer;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {platform::kScriptDialogConfirm, true, true},
      {platform::kScriptDialogConfirm, false, false},
      {platform::kScriptDialogBeforeUnload, true, true},
      {platform::kScriptDialogBeforeUnload, false, false},
  };
  const auto browser = Ready();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.answer);
    dialogs.Reset();
    sim.Advance(60000); // the user takes their time: no flood
    dialogs.AnswerMessageBoxes({c.answer});
    const auto confirm = browser->OpenScriptDialog(c.kind, "Quitter ?");
    sim.Pump();
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_TRUE(dialogs.MessageBoxes()[0].confirm);
    EXPECT_EQ(confirm->accepted, c.accepted);
    EXPECT_TRUE(confirm->Answered());
  }
}

TEST_F(BrowserTest, PromptAsksForTextWithTheMessageAndDefault)
{
  const auto browser = Ready();
  browser->OpenScriptDialog(platform::kScriptDialogPrompt, "Nom du morceau", "x");
  sim.Pump();
  ASSERT_EQ(dialogs.Questions().size(), 1u);
  const auto& asked = dialogs.Questions()[0];
  EXPECT_EQ(asked.owner, frame); // the visible top-level window of the parent
  EXPECT_EQ(asked.title, "LyraNexus");
  EXPECT_EQ(asked.label, "Nom du morceau");
  EXPECT_EQ(asked.initial, "x");
}

TEST_F(BrowserTest, PromptHandsTheTypedTextOnlyOnOk)
{
  struct Case
  {
    const char* name;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases = {
      {"ok", "Ballade"},
      {"ok emptied", ""},
      {"annuler", std::nullopt},
  };
  const auto browser = Ready();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    dialogs.Reset();
    sim.Advance(60000);
    dialogs.AnswerQuestions({c.answer});
    const auto prompt = browser->OpenScriptDialog(platform::kScriptDialogPrompt, "Nom ?", "Sans titre");
    sim.Pump();
    EXPECT_EQ(prompt->accepted, c.answer.has_value());
    EXPECT_TRUE(prompt->Answered());
    EXPECT_EQ(prompt->resultText, c.answer);
  }
}

TEST_F(BrowserTest, PromptThatCannotRunStaysUnaccepted)
{
  const auto browser = Ready();
  dialogs.SetDialogsFailing(true);
  const auto prompt = browser->OpenScriptDialog(platform::kScriptDialogPrompt, "Nom ?", "x");
  sim.Pump();
  EXPECT_FALSE(prompt->accepted);
  EXPECT_TRUE(prompt->Answered());
}

TEST_F(BrowserTest, FailedDeferralLeavesTheDialogUnanswered)
{
  const auto browser = Ready();
  const auto alert = browser->OpenScriptDialog(platform::kScriptDialogAlert, "x", {}, true);
  sim.Pump();
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
  EXPECT_FALSE(alert->accepted);
  EXPECT_EQ(WakeUpsPosted(), 0u);
}

TEST_F(BrowserTest, UnknownKindShowsNothingButCompletes)
{
  const auto browser = Ready();
  const auto odd = browser->OpenScriptDialog(7, "x");
  sim.Pump();
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
  EXPECT_TRUE(dialogs.Questions().empty());
  EXPECT_FALSE(odd->accepted);
  EXPECT_TRUE(odd->Answered());
}

TEST_F(BrowserTest, HiddenTopLevelWindowOwnsNoDialogAndAMissingMessageIsEmpty)
{
  const auto browser = Ready();
  sim.windows.ShowHostWindow(frame, false);
  browser->OpenScriptDialog(platform::kScriptDialogAlert, std::nullopt);
  sim.Pump();
  ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
  EXPECT_EQ(dialogs.MessageBoxes()[0].owner, nullptr);
  EXPECT_EQ(dialogs.MessageBoxes()[0].text, "");
}

// A modal dialog runs its own message loop: page messages arriving meanwhile
// wait and run after the dialog, in the same drain.
TEST_F(BrowserTest, MessagesDuringAModalDialogRunAfterIt)
{
  const auto browser = Ready();
  std::vector<std::string> order;
  dialogs.SetModalLoop([&] {
    order.push_back("dialog");
    browser->PostWebMessage("during");
    sim.Pump();
  });
  view->onMessage = [&](const std::string& json) { order.push_back(json); };
  browser->OpenScriptDialog(platform::kScriptDialogAlert, "x");
  sim.Pump();
  EXPECT_EQ(order, (std::vector<std::string>{"dialog", "during"}));
}

// A page that opens dialog after dialog would hold the user: past three in a
// row, each within ten seconds of the last, the further ones are dismissed
// unanswered, until the page has been quiet for that long.
TEST_F(BrowserTest, DialogsInQuickSuccessionAreDismissed)
{
  const auto browser = Ready();
  dialogs.AnswerMessageBoxes({true, true, true, true, true});
  std::vector<std::shared_ptr<platform::sim::SimScriptDialog>> opened;
  for (int i = 0; i < 6; ++i)
  {
    opened.push_back(browser->OpenScriptDialog(platform::kScriptDialogConfirm, "encore ?"));
    sim.Pump();
    sim.Advance(2000); // the user answers in two seconds
  }
  EXPECT_EQ(dialogs.MessageBoxes().size(), 3u);
  for (std::size_t i = 0; i < opened.size(); ++i)
  {
    EXPECT_TRUE(opened[i]->Answered()) << i;
    EXPECT_EQ(opened[i]->accepted, i < 3) << i;
  }
  // Quiet for ten seconds: the page may ask again.
  sim.Advance(10000);
  const auto later = browser->OpenScriptDialog(platform::kScriptDialogConfirm, "encore ?");
  sim.Pump();
  EXPECT_EQ(dialogs.MessageBoxes().size(), 4u);
  EXPECT_TRUE(later->accepted);
}

// A dialog that a document other than the page's own opens (a frame of
// another site, a page that took the top-level document's place) is
// dismissed unshown, the browser's own included; the page's own is shown.
TEST_F(BrowserTest, DialogsFromAnotherDocumentAreDismissed)
{
  const auto browser = Ready();
  dialogs.AnswerMessageBoxes({true});
  for (const bool shownByBrowser : {false, true})
    for (const char* source : {"https://evil.test/frame", "blob:https://evil.test/5b1c", "about:blank", ""})
    {
      const auto dialog = browser->OpenScriptDialog(platform::kScriptDialogConfirm, "encore ?", {}, false,
                                                    shownByBrowser, std::string(source));
      sim.Pump();
      EXPECT_TRUE(dialog->Answered()) << source;
      EXPECT_FALSE(dialog->accepted) << source;
    }
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
  const auto own = browser->OpenScriptDialog(platform::kScriptDialogConfirm, "encore ?", {}, false, false,
                                             std::string(kPageAddress) + "chords");
  sim.Pump();
  EXPECT_EQ(dialogs.MessageBoxes().size(), 1u);
  EXPECT_TRUE(own->accepted);
}

// A dialog the browser shows itself stays the only one: the plug-in shows
// none, leaves the answer to the user there, and still cuts a flood.
TEST_F(BrowserTest, DialogTheBrowserShowsIsNotShownTwice)
{
  const auto browser = Ready();
  std::vector<std::shared_ptr<platform::sim::SimScriptDialog>> opened;
  for (int i = 0; i < 4; ++i)
  {
    opened.push_back(browser->OpenScriptDialog(platform::kScriptDialogAlert, "encore", {}, false, true));
    sim.Pump();
  }
  EXPECT_TRUE(dialogs.MessageBoxes().empty());
  EXPECT_FALSE(opened[0]->Answered()); // the user answers in the browser
  EXPECT_TRUE(opened[3]->Answered());
  EXPECT_FALSE(opened[3]->accepted);
}
