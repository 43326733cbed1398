/*
 * Runs the message, confirmation and text dialogs on whichever backend the suite is instantiated
 * with. Each call returns its answer directly, so a test hands the coming answer to the backend
 * through AnswerNextDialog before it opens the dialog, once per dialog.
 */
#pragma once
// The dialogs' contract: the editor's questions and its prompt for a line of
// text, answered by the user (the backend's stand-in for one).

#include "contracts/Backend.h"

#include "platform/Dialogs.h"

#include <optional>
#include <string>

namespace contracts
{

template <class Backend>
class DialogContract : public ContractTest<Backend>
{
};
TYPED_TEST_SUITE_P(DialogContract);

TYPED_TEST_P(DialogContract, AMessageIsShownAndAConfirmationIsOnlyOk)
{
  for (const bool ok : {true, false})
  {
    SCOPED_TRACE(ok);
    this->backend.AnswerNextDialog(ok, "");
    EXPECT_EQ(platform::Dialogs().Confirm(nullptr, "Continuer ?", "LyraNexus"), ok);
  }
  this->backend.AnswerNextDialog(true, "");
  EXPECT_TRUE(platform::Dialogs().Inform(nullptr, "Morceau enregistr\xC3\xA9.", "LyraNexus"));
}

TYPED_TEST_P(DialogContract, AskTextAnswersTheTypedTextOnlyOnOk)
{
  const std::string typed = "Mon morceau \xC3\xA9t\xC3\xA9 \xE2\x99\xAA";
  for (const bool ok : {true, false})
  {
    SCOPED_TRACE(ok);
    // The typed text goes in even when ok is false, so a cancelled prompt that still returned it
    // would fail here. It also differs from the default "Sans titre", so an answer of the
    // untouched default fails too.
    this->backend.AnswerNextDialog(ok, typed);
    const std::optional<std::string> answer =
        platform::Dialogs().AskText(nullptr, "LyraNexus", "Nom du morceau ?", "Sans titre");
    EXPECT_EQ(answer, ok ? std::optional<std::string>(typed) : std::nullopt);
  }
}

REGISTER_TYPED_TEST_SUITE_P(DialogContract, AMessageIsShownAndAConfirmationIsOnlyOk,
                            AskTextAnswersTheTypedTextOnlyOnOk);

} // namespace contracts
