#pragma once
// Modal dialogs: message boxes and dialogs run from a template built in
// memory, with the calls a dialog procedure makes on its own dialog and its
// controls. UI thread.

#include "platform/Platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform
{

// MessageBoxW flags and its answers.
constexpr std::uint32_t kMbOk = 0x00000000;
constexpr std::uint32_t kMbOkCancel = 0x00000001;
constexpr std::uint32_t kMbIconQuestion = 0x00000020;
constexpr std::uint32_t kMbIconInformation = 0x00000040;
constexpr std::uint32_t kMbSetForeground = 0x00010000;
constexpr std::uint32_t kMbTopmost = 0x00040000;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Dialog and control styles (the window styles are in WindowSystem.h).
constexpr std::uint32_t kWsCaption = 0x00C00000u;
constexpr std::uint32_t kWsBorder = 0x00800000u;
constexpr std::uint32_t kWsSysMenu = 0x00080000u;
constexpr std::uint32_t kWsTabStop = 0x00010000u;
constexpr std::uint32_t kDsSetFont = 0x00000040u;
constexpr std::uint32_t kDsModalFrame = 0x00000080u;
constexpr std::uint32_t kDsCenter = 0x00000800u;
constexpr std::uint32_t kEsAutoHScroll = 0x00000080u;
constexpr std::uint32_t kBsDefPushButton = 0x00000001u;

// One control of a dialog template (DLGITEMTEMPLATE), in dialog units.
struct DialogControl
{
  std::uint16_t id = 0;
  std::string className; // a system class: "static", "edit", "button"
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::string text;
  friend bool operator==(const DialogControl&, const DialogControl&) = default;
};

// A dialog template (DLGTEMPLATE with a font, no menu, the default class).
struct DialogTemplate
{
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::string caption;
  std::uint16_t pointSize = 0; // used with kDsSetFont
  std::string typeface;
  std::vector<DialogControl> controls;
  friend bool operator==(const DialogTemplate&, const DialogTemplate&) = default;
};

// The template as DialogBoxIndirectParamW reads it from memory: DLGTEMPLATE
// (no menu, the default class, the caption, the font when kDsSetFont is set),
// then each DLGITEMTEMPLATE on a 4-byte boundary, with the system classes
// "button", "edit", "static", "listbox", "scrollbar" and "combobox" as atoms.
// Texts become UTF-16 (malformed UTF-8 as U+FFFD). Little-endian; the bytes
// must be placed at a 4-byte-aligned address.
std::vector<std::uint8_t> EncodeDialogTemplate(const DialogTemplate& dialogTemplate);

// A dialog procedure: TRUE (1) when it handled the message.
using DialogProc = std::intptr_t (*)(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam lParam);

class DialogService
{
public:
  virtual ~DialogService() = default;

  // MessageBoxW: the button pressed (kIdOk, kIdCancel, ...), 0 on failure.
  virtual int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                             std::uint32_t flags) = 0;

  // DialogBoxIndirectParamW: runs the dialog modally; WM_INITDIALOG carries
  // `param` in lParam. The result of EndDialog, or -1 when it could not run.
  virtual std::intptr_t RunDialog(ModuleHandle instance, const DialogTemplate& dialogTemplate, WindowHandle owner,
                                  DialogProc procedure, LParam param) = 0;

  // Calls a dialog procedure makes on its dialog while it runs.
  virtual bool SetDialogData(WindowHandle dialog, LParam data) = 0;        // SetWindowLongPtrW(GWLP_USERDATA)
  virtual LParam DialogData(WindowHandle dialog) = 0;                      // GetWindowLongPtrW(GWLP_USERDATA)
  virtual bool SetTitle(WindowHandle dialog, const std::string& text) = 0; // SetWindowTextW
  virtual bool SetItemText(WindowHandle dialog, int id, const std::string& text) = 0; // SetDlgItemTextW
  virtual std::string ItemText(WindowHandle dialog, int id) = 0;                      // GetDlgItemTextW
  // SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE).
  virtual bool MakeTopmost(WindowHandle dialog) = 0;
  virtual bool BringToForeground(WindowHandle dialog) = 0; // SetForegroundWindow
  virtual bool FocusItem(WindowHandle dialog, int id) = 0; // SetFocus(GetDlgItem)
  // SendDlgItemMessageW(EM_SETSEL, start, end): -1 as end selects to the end.
  virtual bool SelectItemText(WindowHandle dialog, int id, std::intptr_t start, std::intptr_t end) = 0;
  virtual bool EndDialog(WindowHandle dialog, std::intptr_t result) = 0;
};

// The dialog service installed for the process.
DialogService& Dialogs();
DialogService* Install(DialogService* backend);

} // namespace platform
