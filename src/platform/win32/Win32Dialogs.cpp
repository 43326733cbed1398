/*
 * Builds dialog templates in memory, runs them as modal dialogs, and reads or changes the windows
 * and controls of open ones. RunDialog serializes the description, parks the caller's procedure in
 * a thread-local and enters Windows' modal loop; the trampoline then ties that procedure to the
 * new window and forwards messages to it. Text is widened on the way in and narrowed on the way
 * out.
 */
#include "platform/win32/Win32Dialogs.h"

#include <windows.h>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Handles.h"

namespace platform::win32
{
namespace
{

// The dialog procedure of a dialog that is being created. Windows calls one
// trampoline for every dialog; the first message of a new dialog (before
// WM_INITDIALOG, during DialogBoxIndirectParamW) takes the procedure from
// here and keeps it in the dialog's DWLP_USER slot, which is free for the
// dialog's owner (GWLP_USERDATA stays the procedure's own).
thread_local DialogProc startingProcedure = nullptr;

INT_PTR CALLBACK DialogTrampoline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
  auto procedure = reinterpret_cast<DialogProc>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (procedure == nullptr && startingProcedure != nullptr)
  {
    // Moved to the window before the first call, so the procedure may itself use RunDialog: a
    // nested run touches only the thread-local.
    procedure = startingProcedure;
    startingProcedure = nullptr;
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(procedure));
  }
  return procedure != nullptr ? procedure(FromHwnd(dialog), message, wParam, lParam) : FALSE;
}

void AppendDword(std::vector<std::uint16_t>& block, std::uint32_t value)
{
  // Low word first, as a little-endian DWORD lies in memory: 0x80C800C0 becomes 0x00C0, 0x80C8.
  block.push_back(static_cast<std::uint16_t>(value & 0xFFFFu));
  block.push_back(static_cast<std::uint16_t>(value >> 16));
}

void AppendText(std::vector<std::uint16_t>& block, const std::string& utf8)
{
  for (wchar_t c : Widen(utf8))
    block.push_back(static_cast<std::uint16_t>(c));
  // The terminator is written even for empty text, where this single zero word stands for the
  // whole field.
  block.push_back(0);
}

} // namespace

std::vector<std::uint16_t> BuildDialogTemplate(const DialogTemplate& t)
{
  std::vector<std::uint16_t> block;
  AppendDword(block, t.style);
  AppendDword(block, t.exStyle);
  block.push_back(static_cast<std::uint16_t>(t.controls.size()));
  for (std::int16_t v : {t.x, t.y, t.width, t.height})
    block.push_back(static_cast<std::uint16_t>(v));
  block.push_back(0); // no menu
  block.push_back(0); // the default dialog class
  AppendText(block, t.caption);
  // Windows expects the font fields only when this style bit is set; otherwise it would read them
  // as the start of the first control.
  if ((t.style & kDsSetFont) != 0)
  {
    block.push_back(t.pointSize);
    AppendText(block, t.typeface);
  }
  for (const DialogControl& c : t.controls)
  {
    // The size counts 16-bit words, so an odd size is off the boundary. Without a font, the header
    // takes 11 words and the caption "Hey" 4, giving 15, so one zero is added.
    if (block.size() % 2 != 0)
      block.push_back(0); // each item starts on a four-byte boundary
    AppendDword(block, c.style);
    AppendDword(block, c.exStyle);
    for (std::int16_t v : {c.x, c.y, c.width, c.height})
      block.push_back(static_cast<std::uint16_t>(v));
    block.push_back(c.id);
    AppendText(block, c.className);
    AppendText(block, c.text);
    block.push_back(0); // no creation data
  }
  return block;
}

int Win32Dialogs::ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                                 std::uint32_t flags)
{
  return MessageBoxW(ToHwnd(owner), Widen(text).c_str(), Widen(caption).c_str(), flags);
}

std::intptr_t Win32Dialogs::RunDialog(ModuleHandle instance, const DialogTemplate& dialogTemplate, WindowHandle owner,
                                      DialogProc procedure, LParam param)
{
  // The same value DialogBoxIndirectParamW returns when it fails.
  if (procedure == nullptr)
    return -1;
  // The vector's storage is aligned well beyond the DWORD the call needs.
  const std::vector<std::uint16_t> block = BuildDialogTemplate(dialogTemplate);
  startingProcedure = procedure;
  // Returns only once the dialog has ended, so the block outlives its use; param arrives as the
  // lParam of WM_INITDIALOG.
  const INT_PTR result =
      DialogBoxIndirectParamW(InstanceOrExecutable(instance), reinterpret_cast<LPCDLGTEMPLATEW>(block.data()),
                              ToHwnd(owner), &DialogTrampoline, param);
  startingProcedure = nullptr; // not taken when the dialog could not be made
  return result;
}

bool Win32Dialogs::SetDialogData(WindowHandle dialog, LParam data)
{
  if (IsWindow(ToHwnd(dialog)) == FALSE)
    return false;
  SetWindowLongPtrW(ToHwnd(dialog), GWLP_USERDATA, data);
  return true;
}

LParam Win32Dialogs::DialogData(WindowHandle dialog)
{
  if (IsWindow(ToHwnd(dialog)) == FALSE)
    return 0;
  // Zero can mean no such window or simply that no data was set.
  return GetWindowLongPtrW(ToHwnd(dialog), GWLP_USERDATA);
}

bool Win32Dialogs::SetTitle(WindowHandle dialog, const std::string& text)
{
  return SetWindowTextW(ToHwnd(dialog), Widen(text).c_str()) != FALSE;
}

bool Win32Dialogs::SetItemText(WindowHandle dialog, int id, const std::string& text)
{
  return SetDlgItemTextW(ToHwnd(dialog), id, Widen(text).c_str()) != FALSE;
}

std::string Win32Dialogs::ItemText(WindowHandle dialog, int id)
{
  HWND item = GetDlgItem(ToHwnd(dialog), id);
  if (item == nullptr)
    return {};
  const int length = GetWindowTextLengthW(item);
  if (length <= 0)
    return {};
  // One extra character for the terminator, which the copied count leaves out: "abc" needs 4 and
  // is cut back to 3.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const UINT copied = GetDlgItemTextW(ToHwnd(dialog), id, text.data(), length + 1);
  text.resize(copied);
  return Narrow(text);
}

bool Win32Dialogs::MakeTopmost(WindowHandle dialog)
{
  // The zero position and size are ignored because of the two flags.
  return SetWindowPos(ToHwnd(dialog), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE) != FALSE;
}

bool Win32Dialogs::BringToForeground(WindowHandle dialog)
{
  return SetForegroundWindow(ToHwnd(dialog)) != FALSE;
}

bool Win32Dialogs::FocusItem(WindowHandle dialog, int id)
{
  HWND item = GetDlgItem(ToHwnd(dialog), id);
  if (item == nullptr)
    return false;
  // SetFocus returns the previous focus, which may be null, so its result does not decide success.
  SetFocus(item);
  return true;
}

bool Win32Dialogs::SelectItemText(WindowHandle dialog, int id, std::intptr_t start, std::intptr_t end)
{
  if (GetDlgItem(ToHwnd(dialog), id) == nullptr)
    return false;
  // For an edit control, 0 and -1 select the whole text.
  SendDlgItemMessageW(ToHwnd(dialog), id, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
  return true;
}

bool Win32Dialogs::EndDialog(WindowHandle dialog, std::intptr_t result)
{
  // The qualifier reaches the Windows function instead of this method; result becomes what
  // RunDialog returns.
  return ::EndDialog(ToHwnd(dialog), result) != FALSE;
}

} // namespace platform::win32
