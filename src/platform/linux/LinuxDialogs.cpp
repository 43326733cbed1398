/*
 * Each dialog is a zenity child process, and the call waits until it ends. A check for a display
 * and the program comes first; then the exit code, plus the printed text for a question, becomes
 * the answer. The owner window is ignored, and no state is kept between calls.
 */
#include "platform/linux/LinuxDialogs.h"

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
    // A variable set to an empty string counts as unset, so the loop goes on to the next name.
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

} // namespace

bool LinuxDialogs::Inform(WindowHandle, const std::string& text, const std::string& caption)
{
  if (!CanShowDialogs())
    return false;
  const int exit = RunZenity({"--info", "--no-markup", "--title=" + caption, "--text=" + text, "--ok-label=OK"});
  return exit == 0 || exit == 1; // closing a box with one button is its OK
}

bool LinuxDialogs::Confirm(WindowHandle, const std::string& text, const std::string& caption)
{
  if (!CanShowDialogs())
    return false;
  // Only exit code 0 is a yes; a cancel, a closed box and a failed start (-1) all give false.
  return RunZenity({"--question", "--no-markup", "--title=" + caption, "--text=" + text, "--ok-label=OK",
                    "--cancel-label=Cancel"}) == 0;
}

std::optional<std::string> LinuxDialogs::AskText(WindowHandle, const std::string& title, const std::string& label,
                                                 const std::string& initial)
{
  if (!CanShowDialogs())
    return std::nullopt;
  // zenity keeps its dialog on top and focused, the entry's text selected.
  std::string answer;
  const int exit = RunZenity({"--entry", "--title=" + title, "--text=" + label, "--entry-text=" + initial,
                              "--ok-label=OK", "--cancel-label=Annuler"},
                             &answer);
  if (exit != 0)
    return std::nullopt;
  // zenity ends the text with a newline, and just that one is cut: "abc\n" gives "abc", and "\n"
  // gives an empty answer, which is distinct from cancel.
  if (!answer.empty() && answer.back() == '\n')
    answer.pop_back();
  return answer;
}

} // namespace platform::linuxos
