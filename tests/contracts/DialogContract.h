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

TYPED_TEST_P(DialogContract, MessageBoxReturnsTheButtonPressed)
{
  for (const int button : {platform::kIdOk, platform::kIdCancel})
  {
    this->backend.AnswerNextDialog(button, "");
    EXPECT_EQ(platform::Dialogs().ShowMessageBox(nullptr, "Continuer ?", "LyraNexus",
                                                 platform::kMbOkCancel | platform::kMbIconQuestion |
                                                     platform::kMbSetForeground | platform::kMbTopmost),
              button);
  }
}

TYPED_TEST_P(DialogContract, AskTextAnswersTheTypedTextOnlyOnOk)
{
  const std::string typed = "Mon morceau \xC3\xA9t\xC3\xA9 \xE2\x99\xAA";
  for (const int button : {platform::kIdOk, platform::kIdCancel})
  {
    SCOPED_TRACE(button);
    this->backend.AnswerNextDialog(button, typed);
    const std::optional<std::string> answer =
        platform::Dialogs().AskText(nullptr, "LyraNexus", "Nom du morceau ?", "Sans titre");
    EXPECT_EQ(answer, button == platform::kIdOk ? std::optional<std::string>(typed) : std::nullopt);
  }
}

REGISTER_TYPED_TEST_SUITE_P(DialogContract, MessageBoxReturnsTheButtonPressed, AskTextAnswersTheTypedTextOnlyOnOk);

} // namespace contracts
