#pragma once
// Message boxes and modal dialogs from an in-memory template, and the calls a
// dialog procedure makes on its dialog. UI thread.

#include "platform/Dialogs.h"

#include <cstdint>
#include <vector>

namespace platform::win32
{

class Win32Dialogs final : public DialogService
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
};

// The DLGTEMPLATE memory block for a template: header, menu and class left
// out, caption, font when kDsSetFont is set, then each DLGITEMTEMPLATE on a
// four-byte boundary with its class name, text and no creation data.
std::vector<std::uint16_t> BuildDialogTemplate(const DialogTemplate& dialogTemplate);

} // namespace platform::win32
