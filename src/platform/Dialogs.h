#pragma once
// Modal dialogs: a message, a question to go ahead, and a question for a
// line of text. Each call
// returns when the user has answered; meanwhile the UI thread keeps
// dispatching its events where the system runs a modal loop. UI thread.

#include "platform/Platform.h"

#include <optional>
#include <string>

namespace platform
{

class DialogService
{
public:
  virtual ~DialogService() = default;

  // Tells the user `text` in a box captioned `caption` over `owner` (null:
  // none), in front of every other window, with one "OK" button. False when
  // no box could be shown.
  virtual bool Inform(WindowHandle owner, const std::string& text, const std::string& caption) = 0;
  // Asks the user to go ahead, in the same kind of box with "OK" and
  // "Cancel": true on OK only (not on Cancel, the close box, or no box).
  virtual bool Confirm(WindowHandle owner, const std::string& text, const std::string& caption) = 0;

  // Asks for a line of text: a dialog captioned `title` over `owner` shows
  // `label` and an edit field holding `initial`, all of it selected, with "OK"
  // and "Annuler". The text as the user left it on OK; nothing on Annuler,
  // the close box, or when no dialog could be shown.
  virtual std::optional<std::string> AskText(WindowHandle owner, const std::string& title, const std::string& label,
                                             const std::string& initial) = 0;
};

// The dialog service installed for the process.
DialogService& Dialogs();
DialogService* Install(DialogService* backend);

} // namespace platform
