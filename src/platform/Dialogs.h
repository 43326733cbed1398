#pragma once
// Modal dialogs: message boxes and the question for a line of text. Each call
// returns when the user has answered; meanwhile the UI thread keeps
// dispatching its events where the system runs a modal loop. UI thread.

#include "platform/Platform.h"

#include <cstdint>
#include <optional>
#include <string>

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

class DialogService
{
public:
  virtual ~DialogService() = default;

  // MessageBoxW: the button pressed (kIdOk, kIdCancel, ...), 0 on failure.
  virtual int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                             std::uint32_t flags) = 0;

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
