#pragma once
// Windows of the backend tests: a plain top-level window standing in for a
// host's, and the answer to the next modal dialog of this thread.

#include <windows.h>

#include <string>

namespace win32test
{

// A top-level window of a test class. Hidden unless asked: Wine waits up to
// two seconds for a shown window to unmap when it goes.
inline HWND MakeTopWindow(bool visible = false)
{
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LnTestHostFrame";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered)
    return nullptr;
  return CreateWindowExW(0, L"LnTestHostFrame", L"Host", WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 0, 0, 1000,
                         700, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// How the next dialog is answered: the button pressed and, where the dialog
// has the prompt's edit field, the text typed first; what the dialog showed.
struct DialogAnswer
{
  int button = IDOK;
  const wchar_t* typed = nullptr;
  int fieldId = 1002;
  std::wstring seenCaption;
  std::wstring seenField;
  std::wstring seenLabel; // of control 1001, where there is one
  bool fieldFocused = false;
  DWORD selectionStart = 0; // EM_GETSEL of the field as shown
  DWORD selectionEnd = 0;
  // Of a message box: its buttons and its icon.
  bool seenOk = false;
  bool seenCancel = false;
  HICON seenIcon = nullptr;
};
inline DialogAnswer dialogAnswer;

inline void CALLBACK AnswerDialogNow(HWND, UINT, UINT_PTR timer, DWORD)
{
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM) -> BOOL {
        wchar_t text[64] = {};
        GetClassNameW(window, text, 64);
        if (std::wstring(text) != L"#32770" || !IsWindowVisible(window))
          return TRUE;
        GetWindowTextW(window, text, 64);
        dialogAnswer.seenCaption = text;
        dialogAnswer.seenOk = GetDlgItem(window, IDOK) != nullptr;
        dialogAnswer.seenCancel = GetDlgItem(window, IDCANCEL) != nullptr;
        EnumChildWindows(
            window,
            [](HWND child, LPARAM) -> BOOL {
              if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
                return TRUE;
              dialogAnswer.seenIcon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
              return FALSE;
            },
            0);
        if (GetDlgItem(window, 1001) != nullptr)
        {
          GetDlgItemTextW(window, 1001, text, 64);
          dialogAnswer.seenLabel = text;
        }
        if (GetDlgItem(window, dialogAnswer.fieldId) != nullptr)
        {
          GetDlgItemTextW(window, dialogAnswer.fieldId, text, 64);
          dialogAnswer.seenField = text;
          dialogAnswer.fieldFocused = GetFocus() == GetDlgItem(window, dialogAnswer.fieldId);
          SendDlgItemMessageW(window, dialogAnswer.fieldId, EM_GETSEL,
                              reinterpret_cast<WPARAM>(&dialogAnswer.selectionStart),
                              reinterpret_cast<LPARAM>(&dialogAnswer.selectionEnd));
          if (dialogAnswer.typed != nullptr)
            SetDlgItemTextW(window, dialogAnswer.fieldId, dialogAnswer.typed);
        }
        PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(dialogAnswer.button), 0);
        return FALSE;
      },
      0);
  KillTimer(nullptr, timer);
}

// Answers the dialog that this thread shows next, from a timer that its
// modal loop runs.
inline void AnswerNextDialog(int button, const wchar_t* typed = nullptr)
{
  dialogAnswer = {};
  dialogAnswer.button = button;
  dialogAnswer.typed = typed;
  SetTimer(nullptr, 0, 100, &AnswerDialogNow);
}

} // namespace win32test
