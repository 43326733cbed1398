#pragma once
// Message boxes and the page's prompt as zenity dialogs. Where zenity or a
// display is missing, nothing is shown: a message box fails (0) and a dialog
// cannot run (-1), which callers take as cancel, and a note goes to the
// standard error. A dialog template is not drawn control by control: its
// procedure runs as on Windows (WM_INITDIALOG, then WM_COMMAND with the
// button pressed) against the texts zenity shows and returns.

#include "platform/Dialogs.h"

#include <map>
#include <string>

namespace platform::linuxos
{

class LinuxDialogs final : public DialogService
{
public:
  int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                     std::uint32_t flags) override;
  std::intptr_t RunDialog(ModuleHandle instance, const DialogTemplate& dialogTemplate, WindowHandle owner,
                          DialogProc procedure, LParam param) override;

  bool SetDialogData(WindowHandle dialog, LParam data) override;
  LParam DialogData(WindowHandle dialog) override;
  bool SetTitle(WindowHandle dialog, const std::string& text) override;
  bool SetItemText(WindowHandle dialog, int id, const std::string& text) override;
  std::string ItemText(WindowHandle dialog, int id) override;
  bool MakeTopmost(WindowHandle dialog) override;
  bool BringToForeground(WindowHandle dialog) override;
  bool FocusItem(WindowHandle dialog, int id) override;
  bool SelectItemText(WindowHandle dialog, int id, std::intptr_t start, std::intptr_t end) override;
  bool EndDialog(WindowHandle dialog, std::intptr_t result) override;

private:
  struct RunningDialog
  {
    std::string title;
    std::map<int, std::string> items;
    LParam data = 0;
    bool ended = false;
    std::intptr_t result = 0;
  };
  RunningDialog* Find(WindowHandle dialog);

  RunningDialog* running = nullptr; // the one modal dialog on screen
};

} // namespace platform::linuxos
