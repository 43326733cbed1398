/*
 * Answers a page's prompt with a modal dialog built from an in-memory template. ShowPromptDialog
 * hands the address of the caller's request to RunDialog; PromptDialogProc receives it with the
 * init message, fills the controls from it and writes the typed text back when OK closes the
 * dialog. The request is borrowed, not copied, so it must live until the call returns.
 */
#include "webview/PromptDialog.h"

#include "platform/Dialogs.h"
#include "platform/WindowSystem.h"

#include <cstdint>

namespace
{

constexpr int kPromptMessageId = 1001;
constexpr int kPromptEditId = 1002;
constexpr std::intptr_t kFalse = 0;
constexpr std::intptr_t kTrue = 1;

std::intptr_t PromptDialogProc(platform::WindowHandle dialog, std::uint32_t message, platform::WParam wParam,
                               platform::LParam lParam)
{
  platform::DialogService& dialogs = platform::Dialogs();
  if (message == platform::kWmInitDialog)
  {
    auto* request = reinterpret_cast<PromptRequest*>(lParam);
    // Later messages carry something else in lParam, so the request's address is kept with the
    // dialog for the command branch below.
    dialogs.SetDialogData(dialog, lParam);
    if (request != nullptr)
    {
      dialogs.SetTitle(dialog, request->title);
      dialogs.SetItemText(dialog, kPromptMessageId, request->message);
      dialogs.SetItemText(dialog, kPromptEditId, request->value);
    }
    dialogs.MakeTopmost(dialog);
    dialogs.BringToForeground(dialog);
    dialogs.FocusItem(dialog, kPromptEditId);
    dialogs.SelectItemText(dialog, kPromptEditId, 0, -1);
    // FALSE: the focus stays where it was just put.
    return kFalse;
  }
  if (message == platform::kWmCommand)
  {
    // The low 16 bits name the control. The edit field's own notifications arrive here too, with
    // id 1002, and are left unhandled.
    const int id = static_cast<int>(wParam & 0xFFFF);
    if (id != platform::kIdOk && id != platform::kIdCancel)
      return kFalse;
    auto* request = reinterpret_cast<PromptRequest*>(dialogs.DialogData(dialog));
    if (id == platform::kIdOk && request != nullptr)
    {
      request->value = dialogs.ItemText(dialog, kPromptEditId);
      request->accepted = true;
    }
    // The id becomes the result of RunDialog, which ShowPromptDialog compares with kIdOk.
    dialogs.EndDialog(dialog, id);
    return kTrue;
  }
  return kFalse;
}

platform::DialogTemplate PromptTemplate()
{
  using namespace platform;
  const std::uint32_t child = kWsChild | kWsVisible;
  DialogTemplate dialog;
  dialog.style = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont | kDsCenter;
  dialog.exStyle = kWsExTopmost;
  dialog.x = 0;
  dialog.y = 0;
  // The controls keep a margin of 8 on both sides: 8 + 244 and 198 + 54 both end at 252 of 260.
  dialog.width = 260;
  dialog.height = 92;
  dialog.caption = kScriptDialogCaption;
  dialog.pointSize = 9;
  dialog.typeface = "Segoe UI";
  dialog.controls = {
      {static_cast<std::uint16_t>(kPromptMessageId), "static", 8, 8, 244, 34, child, 0, ""},
      {static_cast<std::uint16_t>(kPromptEditId), "edit", 8, 46, 244, 14,
       child | kWsBorder | kWsTabStop | kEsAutoHScroll, 0, ""},
      {static_cast<std::uint16_t>(kIdOk), "button", 140, 70, 54, 15, child | kWsTabStop | kBsDefPushButton, 0, "OK"},
      {static_cast<std::uint16_t>(kIdCancel), "button", 198, 70, 54, 15, child | kWsTabStop, 0, "Annuler"},
  };
  return dialog;
}

} // namespace

bool ShowPromptDialog(platform::WindowHandle ownerWindow, PromptRequest& request)
{
  const platform::DialogTemplate dialog = PromptTemplate();
  const std::intptr_t result =
      platform::Dialogs().RunDialog(platform::Windows().ExecutableModule(), dialog, ownerWindow, &PromptDialogProc,
                                    reinterpret_cast<platform::LParam>(&request));
  // Cancel leaves accepted as the caller set it, so the result must be OK as well.
  return result == platform::kIdOk && request.accepted;
}
