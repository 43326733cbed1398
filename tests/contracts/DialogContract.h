/*
 * Runs a message box and a prompt dialog with a scripted answer and checks that the caller gets
 * exactly that answer back. The prompt is laid out in memory, and its procedure exchanges data
 * with the test through a Prompt whose address is the dialog's init parameter and afterwards its
 * stored data. The answer has to be queued before a dialog opens, because the opening call itself
 * returns the result. The tests are type-parameterised, so they run only for the backends that
 * instantiate the suite.
 */
#pragma once
// The dialogs' contract: the editor's questions and its prompt for a name,
// answered by the user (the backend's stand-in for one).

#include "contracts/Backend.h"

#include "platform/Dialogs.h"

#include <string>

namespace contracts
{

template <class Backend>
class DialogContract : public ContractTest<Backend>
{
};
TYPED_TEST_SUITE_P(DialogContract);

constexpr int kPromptMessageId = 1001;
constexpr int kPromptValueId = 1002;

inline platform::DialogTemplate PromptTemplate()
{
  using namespace platform;
  DialogTemplate t;
  t.style = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont | kDsCenter;
  t.exStyle = kWsExTopmost;
  t.width = 260;
  t.height = 92;
  t.caption = "LyraNexus";
  t.pointSize = 9;
  t.typeface = "Segoe UI";
  const std::uint32_t child = kWsChild | kWsVisible;
  // The buttons line up with the fields above: Cancel ends at 198 + 54 = 252, as the edit control
  // does at 8 + 244, which leaves a margin of 8 in the width of 260.
  t.controls = {
      {kPromptMessageId, "static", 8, 8, 244, 34, child, 0, ""},
      {kPromptValueId, "edit", 8, 46, 244, 14, child | kWsBorder | kWsTabStop | kEsAutoHScroll, 0, ""},
      {kIdOk, "button", 140, 70, 54, 15, child | kWsTabStop | kBsDefPushButton, 0, "OK"},
      {kIdCancel, "button", 198, 70, 54, 15, child | kWsTabStop, 0, "Annuler"},
  };
  return t;
}

// Carries the prompt's text both ways: value is the initial text on the way in, and is replaced
// only when the dialog ends with OK.
struct Prompt
{
  std::string value;
  bool sawInit = false;
  bool accepted = false;
};

inline std::intptr_t PromptProc(platform::WindowHandle dialog, std::uint32_t message, platform::WParam wParam,
                                platform::LParam lParam)
{
  platform::DialogService& dialogs = platform::Dialogs();
  if (message == platform::kWmInitDialog)
  {
    // For the init message lParam is the last argument of RunDialog, here the address of the
    // caller's Prompt, which must outlive the dialog.
    auto* prompt = reinterpret_cast<Prompt*>(lParam);
    prompt->sawInit = true;
    // Command messages do not bring this pointer along, so it is kept with the dialog for the
    // command branch to fetch.
    dialogs.SetDialogData(dialog, lParam);
    dialogs.SetTitle(dialog, "Question");
    dialogs.SetItemText(dialog, kPromptMessageId, "Nom du morceau ?");
    dialogs.SetItemText(dialog, kPromptValueId, prompt->value);
    dialogs.FocusItem(dialog, kPromptValueId);
    dialogs.SelectItemText(dialog, kPromptValueId, 0, -1);
    // By the Win32 convention, 0 here keeps the focus set above; a nonzero answer would let the
    // system choose the control.
    return 0;
  }
  if (message == platform::kWmCommand)
  {
    // The low word is the control's id and the high word a notification code, so a notice from the
    // edit control yields 1002 and is ignored below.
    const auto command = static_cast<int>(wParam & 0xFFFF);
    if (command != platform::kIdOk && command != platform::kIdCancel)
      return 0;
    auto* prompt = reinterpret_cast<Prompt*>(dialogs.DialogData(dialog));
    if (command == platform::kIdOk)
    {
      // The text is read while the dialog still exists, hence before EndDialog.
      prompt->value = dialogs.ItemText(dialog, kPromptValueId);
      prompt->accepted = true;
    }
    // The command id becomes RunDialog's result, which the test compares with the scripted button.
    dialogs.EndDialog(dialog, command);
    return 1;
  }
  return 0;
}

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

TYPED_TEST_P(DialogContract, PromptFromAnInMemoryTemplateRunsAndReturnsItsResult)
{
  // The escapes are UTF-8 for accented letters, so the text must survive both the trip into the
  // edit control and the one back.
  const std::string typed = "Mon morceau \xC3\xA9t\xC3\xA9";
  for (const int button : {platform::kIdOk, platform::kIdCancel})
  {
    Prompt prompt{"Sans titre", false, false};
    this->backend.AnswerNextDialog(button, typed);
    const std::intptr_t result =
        platform::Dialogs().RunDialog(platform::Windows().ExecutableModule(), PromptTemplate(), nullptr, &PromptProc,
                                      reinterpret_cast<platform::LParam>(&prompt));
    EXPECT_EQ(result, button);
    EXPECT_TRUE(prompt.sawInit);
    EXPECT_EQ(prompt.accepted, button == platform::kIdOk);
    EXPECT_EQ(prompt.value, button == platform::kIdOk ? typed : "Sans titre") << "read back from the edit control";
  }
  EXPECT_EQ(platform::Dialogs().RunDialog(nullptr, PromptTemplate(), nullptr, nullptr, 0), -1)
      << "without a procedure no dialog runs";
}

REGISTER_TYPED_TEST_SUITE_P(DialogContract, MessageBoxReturnsTheButtonPressed,
                            PromptFromAnInMemoryTemplateRunsAndReturnsItsResult);

} // namespace contracts
