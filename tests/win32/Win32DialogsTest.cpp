// Modal dialogs on the real dialog manager: a template built in memory runs
// with DialogBoxIndirectParamW (the contract is in Win32Contracts.cpp).

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/Dialogs.h"
#include "platform/WindowSystem.h"
#include "platform/win32/WideText.h"

#include <string>

namespace
{

using platform::WindowHandle;

constexpr int kMessageId = 1001;
constexpr int kValueId = 1002;

// Places and sizes are in dialog units, which scale with the font set here. The right margin is 8
// like the left: 8 + 244 and 198 + 54 both end at 252 of 260. The static and edit controls start
// empty because PromptProc fills them.
platform::DialogTemplate PromptTemplate()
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
  t.controls = {
      {kMessageId, "static", 8, 8, 244, 34, child, 0, ""},
      {kValueId, "edit", 8, 46, 244, 14, child | kWsBorder | kWsTabStop | kEsAutoHScroll, 0, ""},
      {kIdOk, "button", 140, 70, 54, 15, child | kWsTabStop | kBsDefPushButton, 0, "OK"},
      {kIdCancel, "button", 198, 70, 54, 15, child | kWsTabStop, 0, "Annuler"},
  };
  return t;
}

// Carries data both ways between the test and PromptProc: title, message and value go in, and the
// seen texts and the edited value come back. It can live on the test's stack because RunDialog
// returns only once the modal dialog has ended.
struct Prompt
{
  std::string title;
  std::string message;
  std::string value;
  std::string seenMessage;
  std::string seenTitle;
  bool sawInit = false;
};

std::intptr_t PromptProc(WindowHandle dialog, std::uint32_t message, platform::WParam wParam, platform::LParam lParam)
{
  platform::DialogService& dialogs = platform::Dialogs();
  if (message == platform::kWmInitDialog)
  {
    auto* prompt = reinterpret_cast<Prompt*>(lParam);
    prompt->sawInit = true;
    // Only the init message brings the Prompt pointer in lParam, so it is stored on the dialog for
    // the WM_COMMAND branch to fetch.
    dialogs.SetDialogData(dialog, lParam);
    EXPECT_TRUE(dialogs.SetTitle(dialog, prompt->title));
    EXPECT_TRUE(dialogs.SetItemText(dialog, kMessageId, prompt->message));
    EXPECT_TRUE(dialogs.SetItemText(dialog, kValueId, prompt->value));
    EXPECT_TRUE(dialogs.MakeTopmost(dialog));
    dialogs.BringToForeground(dialog);
    EXPECT_TRUE(dialogs.FocusItem(dialog, kValueId));
    // The range 0 to -1 selects the whole text.
    EXPECT_TRUE(dialogs.SelectItemText(dialog, kValueId, 0, -1));
    // No control has the id 4242, so the focus call must report failure.
    EXPECT_FALSE(dialogs.FocusItem(dialog, 4242));
    // The user presses OK.
    PostMessageW(reinterpret_cast<HWND>(dialog), WM_COMMAND, IDOK, 0);
    // FALSE keeps the focus set above; TRUE would let the dialog manager move it to its default
    // control.
    return FALSE;
  }
  // The low word is the control's id; the high word holds the notification code and is masked off.
  if (message == platform::kWmCommand && (wParam & 0xFFFF) == static_cast<platform::WParam>(platform::kIdOk))
  {
    auto* prompt = reinterpret_cast<Prompt*>(dialogs.DialogData(dialog));
    prompt->value = dialogs.ItemText(dialog, kValueId);
    prompt->seenMessage = dialogs.ItemText(dialog, kMessageId);
    // Read straight from the system, so that the check does not depend on the service that set the
    // title.
    wchar_t title[64] = {};
    GetWindowTextW(reinterpret_cast<HWND>(dialog), title, 64);
    prompt->seenTitle = platform::win32::Narrow(title);
    // The value given here is what RunDialog returns to the test.
    dialogs.EndDialog(dialog, platform::kIdOk);
    return TRUE;
  }
  return FALSE;
}

TEST(Win32DialogsTest, PromptFromAnInMemoryTemplateRunsAndReturnsItsResult)
{
  Prompt prompt{"Question", "Nom du morceau \xC3\xA9t\xC3\xA9 ?", "Valeur \xE2\x99\xAA", "", "", false};
  const std::intptr_t result =
      platform::Dialogs().RunDialog(platform::Windows().ExecutableModule(), PromptTemplate(), nullptr, &PromptProc,
                                    reinterpret_cast<platform::LParam>(&prompt));
  EXPECT_EQ(result, platform::kIdOk);
  EXPECT_TRUE(prompt.sawInit);
  EXPECT_EQ(prompt.seenMessage, "Nom du morceau \xC3\xA9t\xC3\xA9 ?");
  EXPECT_EQ(prompt.seenTitle, "Question");
  EXPECT_EQ(prompt.value, "Valeur \xE2\x99\xAA") << "read back from the edit control";

  // Without a procedure the dialog cannot run.
  EXPECT_EQ(platform::Dialogs().RunDialog(nullptr, PromptTemplate(), nullptr, nullptr, 0), -1);
}

} // namespace
