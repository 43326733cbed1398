#pragma once
// Message boxes, and the question for a line of text as a modal dialog from a
// template built in memory (DialogBoxIndirectParamW). UI thread.

#include "platform/Dialogs.h"

#include <cstdint>
#include <vector>

namespace platform::win32
{

class Win32Dialogs final : public DialogService
{
public:
  bool Inform(WindowHandle owner, const std::string& text, const std::string& caption) override;
  bool Confirm(WindowHandle owner, const std::string& text, const std::string& caption) override;
  std::optional<std::string> AskText(WindowHandle owner, const std::string& title, const std::string& label,
                                     const std::string& initial) override;

private:
  // MessageBoxW in front of every window: its answer, 0 when none was shown.
  static int ShowBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned flags);
};

// The text question's dialog template, in dialog units, as the dialog manager
// reads it from memory: the DLGTEMPLATE header (no menu, the default class,
// the caption "LyraNexus", 9 point "Segoe UI"), then the label (1001), the
// edit field (1002), "OK" (IDOK) and "Annuler" (IDCANCEL), each
// DLGITEMTEMPLATE on a four-byte boundary with its class name, its text and
// no creation data. Little-endian 16-bit words.
std::vector<std::uint16_t> TextQuestionTemplate();

} // namespace platform::win32
