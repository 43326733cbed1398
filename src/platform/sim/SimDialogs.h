#pragma once
// Simulated dialogs. Message boxes record owner, text, caption and flags and
// answer what the test scripted (OK when nothing is scripted). A dialog from a
// template runs its real dialog procedure: WM_INITDIALOG, then the scripted
// answer (texts typed into controls, then one WM_COMMAND such as OK, Cancel or
// the close box's IDCANCEL), and records the template and what the procedure
// did to the dialog.

#include "platform/Dialogs.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::sim
{

struct MessageBoxRecord
{
  WindowHandle owner = nullptr;
  std::string text;
  std::string caption;
  std::uint32_t flags = 0;
  int answer = 0;
};

// What the user does in a template dialog: types into controls, then sends
// one command (kIdOk, kIdCancel; the close box sends kIdCancel too).
struct DialogAnswer
{
  std::map<int, std::string> typed;
  int command = kIdCancel;
};

// What a test reads back about one template dialog.
struct DialogRecord
{
  WindowHandle dialog = nullptr;
  ModuleHandle instance = nullptr;
  WindowHandle owner = nullptr;
  DialogTemplate dialogTemplate;
  LParam data = 0;
  std::string title;                                                 // caption as the procedure left it
  std::map<int, std::string> itemTexts;                              // starts with the template's texts
  std::map<int, std::pair<std::intptr_t, std::intptr_t>> selections; // EM_SETSEL per control
  std::optional<int> focusedItem;
  bool topmost = false;
  bool foreground = false;
  std::intptr_t initResult = 0;                  // what WM_INITDIALOG returned
  std::map<int, std::string> itemTextsAfterInit; // as shown to the user
  std::optional<std::intptr_t> endResult;        // EndDialog's result, if called
  std::intptr_t result = 0;                      // what RunDialog returned
};

class SimDialogs final : public DialogService
{
public:
  // --- DialogService ---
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

  // --- driving ---
  // Answers of the next message boxes, in order (kIdOk when none is left).
  void AnswerMessageBoxes(std::vector<int> answers);
  // Answers of the next template dialogs, in order (Cancel when none is left).
  void AnswerDialogs(std::vector<DialogAnswer> answers);
  // Runs while a message box or dialog is open, as the modal loop would
  // dispatch messages (e.g. the simulation's Pump).
  void SetModalLoop(std::function<void()> loop) { modalLoop = std::move(loop); }
  // Makes RunDialog fail (-1) until switched back.
  void SetDialogsFailing(bool failing) { dialogsFailing = failing; }

  // --- inspection ---
  const std::vector<MessageBoxRecord>& MessageBoxes() const { return boxes; }
  const std::vector<DialogRecord>& DialogsShown() const { return dialogs; }

  void Reset();

private:
  DialogRecord* Open(WindowHandle dialog);

  std::deque<int> boxAnswers;
  std::deque<DialogAnswer> dialogAnswers;
  std::function<void()> modalLoop;
  bool dialogsFailing = false;
  std::vector<MessageBoxRecord> boxes;
  std::vector<DialogRecord> dialogs;
  std::vector<std::size_t> open; // indexes into `dialogs` of the dialogs running now
  std::uintptr_t nextHandle = 0xD1A0000;
};

} // namespace platform::sim
