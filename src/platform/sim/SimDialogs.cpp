/*
 * Answers message boxes and dialogs from queues filled by the test and records what was shown.
 * RunDialog plays a whole modal dialog in one call: it sends the init message, runs the optional
 * modal loop, then types the queued answer and sends its command. The procedure works on its
 * dialog through the handle-based methods, which reach a record only while RunDialog is still
 * running for it. Finished records stay in the list for inspection.
 */
#include "platform/sim/SimDialogs.h"

#include "platform/WindowSystem.h"

namespace platform::sim
{

int SimDialogs::ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                               std::uint32_t flags)
{
  int answer = kIdOk;
  if (!boxAnswers.empty())
  {
    answer = boxAnswers.front();
    boxAnswers.pop_front();
  }
  // Recorded before the loop runs, so code in the loop can inspect the box. The answer is already
  // fixed: the next queued one, or kIdOk when none is left.
  boxes.push_back({owner, text, caption, flags, answer});
  if (modalLoop)
    modalLoop();
  return answer;
}

std::intptr_t SimDialogs::RunDialog(ModuleHandle instance, const DialogTemplate& dialogTemplate, WindowHandle owner,
                                    DialogProc procedure, LParam param)
{
  if (dialogsFailing || procedure == nullptr)
    return -1;
  DialogRecord record;
  record.dialog = reinterpret_cast<WindowHandle>(nextHandle++);
  record.instance = instance;
  record.owner = owner;
  record.dialogTemplate = dialogTemplate;
  record.title = dialogTemplate.caption;
  for (const DialogControl& control : dialogTemplate.controls)
    record.itemTexts[control.id] = control.text;
  const WindowHandle dialog = record.dialog;
  dialogs.push_back(std::move(record));
  // Kept as an index, not a reference: the procedure may open another dialog, and the growing
  // vector would move its records.
  const std::size_t index = dialogs.size() - 1;
  open.push_back(index);

  DialogAnswer answer;
  // Taken before the procedure runs, so a dialog opened from inside it gets the next answer, not
  // this one.
  if (!dialogAnswers.empty())
  {
    answer = std::move(dialogAnswers.front());
    dialogAnswers.pop_front();
  }

  dialogs[index].initResult = procedure(dialog, kWmInitDialog, 0, param);
  // Snapshot of the texts the procedure set up, before the modal loop or the typed answer changes
  // them.
  dialogs[index].itemTextsAfterInit = dialogs[index].itemTexts;
  if (modalLoop && !dialogs[index].endResult)
    modalLoop();
  // Skipped when the procedure or the modal loop has already ended the dialog; the answer taken
  // for it is then dropped.
  if (!dialogs[index].endResult)
  {
    for (const auto& [id, text] : answer.typed)
      dialogs[index].itemTexts[id] = text;
    // The command id fills the low word and the high word is zero, as for a menu command or a
    // button click.
    procedure(dialog, kWmCommand, static_cast<WParam>(static_cast<std::uint16_t>(answer.command)), 0);
  }
  // A dialog whose procedure never ends it stays open in reality; here it
  // ends as if cancelled so that a test cannot hang.
  const std::intptr_t result = dialogs[index].endResult.value_or(kIdCancel);
  dialogs[index].result = result;
  // Nested dialogs finish before the outer one, so the last index is this dialog's. From here on
  // its handle is refused.
  open.pop_back();
  return result;
}

DialogRecord* SimDialogs::Open(WindowHandle dialog)
{
  for (std::size_t index : open)
    if (dialogs[index].dialog == dialog)
      return &dialogs[index];
  return nullptr;
}

bool SimDialogs::SetDialogData(WindowHandle dialog, LParam data)
{
  DialogRecord* record = Open(dialog);
  if (record == nullptr)
    return false;
  record->data = data;
  return true;
}

LParam SimDialogs::DialogData(WindowHandle dialog)
{
  DialogRecord* record = Open(dialog);
  return record != nullptr ? record->data : 0;
}

bool SimDialogs::SetTitle(WindowHandle dialog, const std::string& text)
{
  DialogRecord* record = Open(dialog);
  if (record == nullptr)
    return false;
  record->title = text;
  return true;
}

bool SimDialogs::SetItemText(WindowHandle dialog, int id, const std::string& text)
{
  DialogRecord* record = Open(dialog);
  // Only ids from the template, or typed by an answer, exist; an unknown id is refused instead of
  // being added.
  if (record == nullptr || record->itemTexts.count(id) == 0)
    return false;
  record->itemTexts[id] = text;
  return true;
}

std::string SimDialogs::ItemText(WindowHandle dialog, int id)
{
  DialogRecord* record = Open(dialog);
  if (record == nullptr)
    return {};
  auto found = record->itemTexts.find(id);
  return found != record->itemTexts.end() ? found->second : std::string();
}

bool SimDialogs::MakeTopmost(WindowHandle dialog)
{
  DialogRecord* record = Open(dialog);
  if (record == nullptr)
    return false;
  record->topmost = true;
  return true;
}

bool SimDialogs::BringToForeground(WindowHandle dialog)
{
  DialogRecord* record = Open(dialog);
  if (record == nullptr)
    return false;
  record->foreground = true;
  return true;
}

bool SimDialogs::FocusItem(WindowHandle dialog, int id)
{
  DialogRecord* record = Open(dialog);
  if (record == nullptr || record->itemTexts.count(id) == 0)
    return false;
  record->focusedItem = id;
  return true;
}

bool SimDialogs::SelectItemText(WindowHandle dialog, int id, std::intptr_t start, std::intptr_t end)
{
  DialogRecord* record = Open(dialog);
  if (record == nullptr || record->itemTexts.count(id) == 0)
    return false;
  record->selections[id] = {start, end};
  return true;
}

bool SimDialogs::EndDialog(WindowHandle dialog, std::intptr_t result)
{
  DialogRecord* record = Open(dialog);
  if (record == nullptr)
    return false;
  // Only stores the result; the procedure runs on, and RunDialog picks it up afterwards. A later
  // call while the dialog is open overwrites it.
  record->endResult = result;
  return true;
}

void SimDialogs::AnswerMessageBoxes(std::vector<int> answers)
{
  for (int answer : answers)
    boxAnswers.push_back(answer);
}

void SimDialogs::AnswerDialogs(std::vector<DialogAnswer> answers)
{
  for (DialogAnswer& answer : answers)
    dialogAnswers.push_back(std::move(answer));
}

// Must not run while a dialog is open, since RunDialog still uses its index. The handle counter is
// not reset, so old handles do not match new dialogs.
void SimDialogs::Reset()
{
  boxAnswers.clear();
  dialogAnswers.clear();
  modalLoop = nullptr;
  dialogsFailing = false;
  boxes.clear();
  dialogs.clear();
  open.clear();
}

} // namespace platform::sim
