#pragma once
// Message boxes and the question for a line of text as zenity dialogs. Where
// zenity or a display is missing, nothing is shown: a message box fails
// (false) and the question has no answer, which callers take as cancel, and a note
// goes to the standard error.

#include "platform/Dialogs.h"

#include <string>

namespace platform::linuxos
{

class LinuxDialogs final : public DialogService
{
public:
  bool Inform(WindowHandle owner, const std::string& text, const std::string& caption) override;
  bool Confirm(WindowHandle owner, const std::string& text, const std::string& caption) override;
  std::optional<std::string> AskText(WindowHandle owner, const std::string& title, const std::string& label,
                                     const std::string& initial) override;
};

} // namespace platform::linuxos
