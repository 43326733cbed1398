/*
 * Shows message boxes and simple dialogs by running zenity as a child process and waiting for it
 * to exit. RunDialog keeps the dialog's title, texts and result in a local record and passes that
 * record's address to the procedure as the window handle. The procedure's calls to SetItemText,
 * ItemText, EndDialog and the rest go through Find, which accepts this handle only while RunDialog
 * is active. Zenity starts after the procedure has handled kWmInitDialog, so changes made to the
 * texts there are what the user sees.
 */
#include "platform/linux/LinuxDialogs.h"

#include "platform/WindowSystem.h"
#include "platform/linux/ChildProcess.h"
#include "version.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform::linuxos
{
namespace
{

bool HasDisplay()
{
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
  {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as no display.
    if (value != nullptr && value[0] != '\0')
      return true;
  }
  return false;
}

bool CanShowDialogs()
{
  if (HasDisplay() && IsOnPath("zenity"))
    return true;
  std::fprintf(stderr, "%s: no dialog can be shown (zenity or a display is missing); answered cancel\n",
               LnVersion::kProductName);
  return false;
}

// Runs zenity and gives its exit code (-1 when it could not run) and its output.
int RunZenity(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
  std::vector<std::string> command{"zenity"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  int pipe = -1;
  const pid_t child = StartProgram(command, output != nullptr ? &pipe : nullptr);
  if (child < 0)
    return -1;
  // Read before waiting: a child blocked on a full pipe would never exit.
  if (output != nullptr)
    *output = ReadAll(pipe);
  return WaitForExit(child);
}

// Gives the first control of the class in template order, so later edits or labels are not shown.
const DialogControl* FindControl(const DialogTemplate& dialogTemplate, const std::string& className)
{
  for (const DialogControl& control : dialogTemplate.controls)
    if (control.className == className)
      return &control;
  return nullptr;
}

} // namespace

int LinuxDialogs::ShowMessageBox(WindowHandle, const std::string& text, const std::string& caption, std::uint32_t flags)
{
  if (!CanShowDialogs())
    return 0;
  // The low four bits select the buttons; any set but OK/Cancel gets a single OK.
  const bool okCancel = (flags & 0xFu) == kMbOkCancel;
  std::vector<std::string> arguments{okCancel ? "--question" : "--info", "--no-markup", "--title=" + caption,
                                     "--text=" + text, "--ok-label=OK"};
  if (okCancel)
    arguments.push_back("--cancel-label=Cancel");
  const int exit = RunZenity(arguments);
  if (exit == 0)
    return kIdOk;
  if (exit == 1)
    return okCancel ? kIdCancel : kIdOk; // closing a box with one button is its OK
  // Any other exit code, such as -1 when zenity could not start, reports failure.
  return 0;
}

std::intptr_t LinuxDialogs::RunDialog(ModuleHandle, const DialogTemplate& dialogTemplate, WindowHandle,
                                      DialogProc procedure, LParam param)
{
  // A dialog opened from within a running procedure is refused here, because there is one slot for
  // the running dialog.
  if (procedure == nullptr || running != nullptr || !CanShowDialogs())
    return -1;
  RunningDialog dialog;
  dialog.title = dialogTemplate.caption;
  for (const DialogControl& control : dialogTemplate.controls)
    dialog.items[control.id] = control.text;
  // Set before the first procedure call, which could otherwise not reach its own title, texts or
  // data.
  running = &dialog;
  auto* handle = reinterpret_cast<WindowHandle>(&dialog);

  procedure(handle, kWmInitDialog, 0, param);
  // A procedure that ended the dialog during initialisation has its result returned with nothing
  // shown.
  if (!dialog.ended)
  {
    const DialogControl* edit = FindControl(dialogTemplate, "edit");
    const DialogControl* label = FindControl(dialogTemplate, "static");
    std::vector<std::string> arguments{edit != nullptr ? "--entry" : "--question", "--title=" + dialog.title};
    if (label != nullptr)
      arguments.push_back("--text=" + dialog.items[label->id]);
    if (edit != nullptr)
      arguments.push_back("--entry-text=" + dialog.items[edit->id]);
    // The count test keeps zenity's own label when the template has no such button; indexing alone
    // would insert an empty text.
    if (dialog.items.count(kIdOk) != 0)
      arguments.push_back("--ok-label=" + dialog.items[kIdOk]);
    if (dialog.items.count(kIdCancel) != 0)
      arguments.push_back("--cancel-label=" + dialog.items[kIdCancel]);

    std::string answer;
    const int exit = RunZenity(arguments, edit != nullptr ? &answer : nullptr);
    if (exit == 0 && edit != nullptr)
    {
      // Zenity ends its output with a newline: "abc\n" is stored as "abc", and an empty entry as
      // "".
      if (!answer.empty() && answer.back() == '\n')
        answer.pop_back();
      dialog.items[edit->id] = answer;
    }
    // Anything but exit code 0 counts as Cancel, a failed start included. The answer is stored by
    // now, so the procedure can read it with ItemText.
    const int button = exit == 0 ? kIdOk : kIdCancel;
    procedure(handle, kWmCommand, static_cast<WParam>(button), 0);
    // There is no second round: if the procedure leaves the dialog open, the button pressed
    // becomes the result.
    if (!dialog.ended)
    {
      dialog.ended = true;
      dialog.result = button;
    }
  }
  running = nullptr;
  return dialog.result;
}

LinuxDialogs::RunningDialog* LinuxDialogs::Find(WindowHandle dialog)
{
  return running != nullptr && reinterpret_cast<WindowHandle>(running) == dialog ? running : nullptr;
}

bool LinuxDialogs::SetDialogData(WindowHandle dialog, LParam data)
{
  RunningDialog* found = Find(dialog);
  if (found != nullptr)
    found->data = data;
  return found != nullptr;
}

LParam LinuxDialogs::DialogData(WindowHandle dialog)
{
  RunningDialog* found = Find(dialog);
  return found != nullptr ? found->data : 0;
}

bool LinuxDialogs::SetTitle(WindowHandle dialog, const std::string& text)
{
  RunningDialog* found = Find(dialog);
  if (found != nullptr)
    found->title = text;
  return found != nullptr;
}

bool LinuxDialogs::SetItemText(WindowHandle dialog, int id, const std::string& text)
{
  RunningDialog* found = Find(dialog);
  // An unknown id is refused, so the map keeps just the ids the template gave it.
  if (found == nullptr || found->items.count(id) == 0)
    return false;
  found->items[id] = text;
  return true;
}

std::string LinuxDialogs::ItemText(WindowHandle dialog, int id)
{
  RunningDialog* found = Find(dialog);
  if (found == nullptr || found->items.count(id) == 0)
    return {};
  return found->items[id];
}

// zenity keeps its dialogs on top, focused, with the entry's text selected.
bool LinuxDialogs::MakeTopmost(WindowHandle dialog)
{
  return Find(dialog) != nullptr;
}
bool LinuxDialogs::BringToForeground(WindowHandle dialog)
{
  return Find(dialog) != nullptr;
}
bool LinuxDialogs::FocusItem(WindowHandle dialog, int id)
{
  return Find(dialog) != nullptr && Find(dialog)->items.count(id) != 0;
}
bool LinuxDialogs::SelectItemText(WindowHandle dialog, int id, std::intptr_t, std::intptr_t)
{
  return FocusItem(dialog, id);
}

// Only records the result; RunDialog returns it once the procedure has returned, and a later call
// replaces an earlier one.
bool LinuxDialogs::EndDialog(WindowHandle dialog, std::intptr_t result)
{
  RunningDialog* found = Find(dialog);
  if (found == nullptr)
    return false;
  found->ended = true;
  found->result = result;
  return true;
}

} // namespace platform::linuxos
