#include "platform/win32/Win32Dialogs.h"

#include <windows.h>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Handles.h"

#include <string_view>

namespace platform::win32
{
namespace
{

constexpr int kLabelId = 1001;
constexpr int kFieldId = 1002;

struct Control
{
  std::uint16_t id;
  std::wstring_view className;
  std::int16_t x, y, width, height;
  std::uint32_t style; // besides WS_CHILD | WS_VISIBLE
  std::wstring_view text;
};

constexpr Control kControls[] = {
    {kLabelId, L"static", 8, 8, 244, 34, 0, L""},
    {kFieldId, L"edit", 8, 46, 244, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, L""},
    {IDOK, L"button", 140, 70, 54, 15, WS_TABSTOP | BS_DEFPUSHBUTTON, L"OK"},
    {IDCANCEL, L"button", 198, 70, 54, 15, WS_TABSTOP, L"Annuler"},
};

void AppendDword(std::vector<std::uint16_t>& block, std::uint32_t value)
{
  // Low word first, as a little-endian DWORD lies in memory: 0x80C800C0 becomes 0x00C0, 0x80C8.
  block.push_back(static_cast<std::uint16_t>(value & 0xFFFFu));
  block.push_back(static_cast<std::uint16_t>(value >> 16));
}

void AppendText(std::vector<std::uint16_t>& block, std::wstring_view text)
{
  for (wchar_t c : text)
    block.push_back(static_cast<std::uint16_t>(c));
  block.push_back(0);
}

// What the dialog asks and, once it ends with OK, what the user typed.
struct Question
{
  std::wstring title;
  std::wstring label;
  std::wstring text;
  bool accepted = false;
};

std::wstring FieldText(HWND dialog)
{
  const int length = GetWindowTextLengthW(GetDlgItem(dialog, kFieldId));
  if (length <= 0)
    return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(GetDlgItemTextW(dialog, kFieldId, text.data(), length + 1));
  return text;
}

INT_PTR CALLBACK QuestionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_INITDIALOG)
  {
    auto* question = reinterpret_cast<Question*>(lParam);
    SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
    SetWindowTextW(dialog, question->title.c_str());
    SetDlgItemTextW(dialog, kLabelId, question->label.c_str());
    SetDlgItemTextW(dialog, kFieldId, question->text.c_str());
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(dialog);
    SetFocus(GetDlgItem(dialog, kFieldId));
    SendDlgItemMessageW(dialog, kFieldId, EM_SETSEL, 0, -1);
    return FALSE; // the focus stays where it was just put
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
  {
    auto* question = reinterpret_cast<Question*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    if (LOWORD(wParam) == IDOK && question != nullptr)
    {
      question->text = FieldText(dialog);
      question->accepted = true;
    }
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

} // namespace

std::vector<std::uint16_t> TextQuestionTemplate()
{
  std::vector<std::uint16_t> block;
  AppendDword(block, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER);
  AppendDword(block, WS_EX_TOPMOST);
  block.push_back(static_cast<std::uint16_t>(std::size(kControls)));
  block.insert(block.end(), {0, 0, 260, 92}); // position and size
  block.push_back(0);                         // no menu
  block.push_back(0);                         // the default dialog class
  AppendText(block, L"LyraNexus");
  block.push_back(9); // point size
  AppendText(block, L"Segoe UI");
  for (const Control& c : kControls)
  {
    if (block.size() % 2 != 0)
      block.push_back(0); // each item starts on a four-byte boundary
    AppendDword(block, WS_CHILD | WS_VISIBLE | c.style);
    AppendDword(block, 0); // no extended style
    for (std::int16_t v : {c.x, c.y, c.width, c.height})
      block.push_back(static_cast<std::uint16_t>(v));
    block.push_back(c.id);
    AppendText(block, c.className);
    AppendText(block, c.text);
    block.push_back(0); // no creation data
  }
  return block;
}

int Win32Dialogs::ShowBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned flags)
{
  return MessageBoxW(ToHwnd(owner), Widen(text).c_str(), Widen(caption).c_str(), flags | MB_SETFOREGROUND | MB_TOPMOST);
}

bool Win32Dialogs::Inform(WindowHandle owner, const std::string& text, const std::string& caption)
{
  return ShowBox(owner, text, caption, MB_OK | MB_ICONINFORMATION) != 0;
}

bool Win32Dialogs::Confirm(WindowHandle owner, const std::string& text, const std::string& caption)
{
  return ShowBox(owner, text, caption, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

std::optional<std::string> Win32Dialogs::AskText(WindowHandle owner, const std::string& title, const std::string& label,
                                                 const std::string& initial)
{
  Question question{Widen(title), Widen(label), Widen(initial), false};
  // The vector's storage is aligned well beyond the DWORD the call needs.
  const std::vector<std::uint16_t> block = TextQuestionTemplate();
  const INT_PTR result =
      DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(block.data()), ToHwnd(owner),
                              &QuestionProc, reinterpret_cast<LPARAM>(&question));
  if (result != IDOK || !question.accepted)
    return std::nullopt;
  return Narrow(question.text);
}

} // namespace platform::win32
