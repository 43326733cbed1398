/*
 * Turns a dialog description into the binary in-memory template that Windows dialog functions
 * read, and gives access to the process's dialog service. The encoder writes a header, the
 * optional font and then the controls, all through one writer that appends to a growing byte
 * array. The format has no field offsets, so the order of the writes is the layout. An inert
 * service stands in as the fallback and reports failure for each request.
 */
#include "platform/Dialogs.h"

#include "core/Utf16Text.h"

#include <optional>
#include <string_view>
#include <utility>

namespace platform
{
namespace
{

// No dialogs: nothing is ever shown and every answer is a failure.
class InertDialogService final : public DialogService
{
public:
  int ShowMessageBox(WindowHandle, const std::string&, const std::string&, std::uint32_t) override { return 0; }
  // Zero could be a dialog's own result, so -1 marks the failure to run one.
  std::intptr_t RunDialog(ModuleHandle, const DialogTemplate&, WindowHandle, DialogProc, LParam) override { return -1; }
  bool SetDialogData(WindowHandle, LParam) override { return false; }
  LParam DialogData(WindowHandle) override { return 0; }
  bool SetTitle(WindowHandle, const std::string&) override { return false; }
  bool SetItemText(WindowHandle, int, const std::string&) override { return false; }
  std::string ItemText(WindowHandle, int) override { return {}; }
  bool MakeTopmost(WindowHandle) override { return false; }
  bool BringToForeground(WindowHandle) override { return false; }
  bool FocusItem(WindowHandle, int) override { return false; }
  bool SelectItemText(WindowHandle, int, std::intptr_t, std::intptr_t) override { return false; }
  bool EndDialog(WindowHandle, std::intptr_t) override { return false; }
};

ServiceSlot<DialogService> slot;

class TemplateWriter
{
public:
  void Word(std::uint16_t value)
  {
    // Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12.
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  void Short(std::int16_t value) { Word(static_cast<std::uint16_t>(value)); }
  void Dword(std::uint32_t value)
  {
    Word(static_cast<std::uint16_t>(value & 0xFFFF));
    Word(static_cast<std::uint16_t>(value >> 16));
  }
  void Text(std::string_view text)
  {
    for (char16_t unit : Utf8ToUtf16Lenient(text))
      Word(static_cast<std::uint16_t>(unit));
    // The terminator is written for empty text too, so an empty string still takes one word.
    Word(0);
  }
  void AlignToDword()
  {
    // Alignment counts from the start of the array: 26 bytes get two zeros and become 28, while 28
    // stay as they are.
    while (bytes.size() % 4 != 0)
      bytes.push_back(0);
  }
  std::vector<std::uint8_t> bytes;
};

// Atoms of the predefined control classes.
std::optional<std::uint16_t> ClassAtom(std::string_view name)
{
  static const std::pair<std::string_view, std::uint16_t> atoms[] = {
      {"button", 0x0080},  {"edit", 0x0081},      {"static", 0x0082},
      {"listbox", 0x0083}, {"scrollbar", 0x0084}, {"combobox", 0x0085},
  };
  // The comparison is case-sensitive: "edit" yields an atom, but "Edit" yields none and is written
  // out as a name.
  for (const auto& [atomName, atom] : atoms)
    if (atomName == name)
      return atom;
  return std::nullopt;
}

} // namespace

std::vector<std::uint8_t> EncodeDialogTemplate(const DialogTemplate& dialogTemplate)
{
  TemplateWriter out;
  out.Dword(dialogTemplate.style);
  out.Dword(dialogTemplate.exStyle);
  out.Word(static_cast<std::uint16_t>(dialogTemplate.controls.size()));
  out.Short(dialogTemplate.x);
  out.Short(dialogTemplate.y);
  out.Short(dialogTemplate.width);
  out.Short(dialogTemplate.height);
  out.Word(0); // no menu
  out.Word(0); // the default dialog class
  out.Text(dialogTemplate.caption);
  // The style bit tells the reader whether font fields follow, so they must be present exactly
  // when it is set.
  if ((dialogTemplate.style & kDsSetFont) != 0)
  {
    out.Word(dialogTemplate.pointSize);
    out.Text(dialogTemplate.typeface);
  }
  for (const DialogControl& control : dialogTemplate.controls)
  {
    // Each control must start on a four-byte boundary. Without a font, a one-letter caption ends
    // the header at 26 bytes, so the first control starts at 28.
    out.AlignToDword();
    out.Dword(control.style);
    out.Dword(control.exStyle);
    out.Short(control.x);
    out.Short(control.y);
    out.Short(control.width);
    out.Short(control.height);
    out.Word(control.id);
    if (const auto atom = ClassAtom(control.className))
    {
      // 0xFFFF announces that the next word is a class atom; any other first word would be read as
      // the start of a class name.
      out.Word(0xFFFF);
      out.Word(*atom);
    }
    else
    {
      out.Text(control.className);
    }
    out.Text(control.text);
    out.Word(0); // no creation data
  }
  return out.bytes;
}

DialogService& Dialogs()
{
  static InertDialogService inert;
  return slot.Current(inert);
}

DialogService* Install(DialogService* backend)
{
  return slot.Install(backend);
}

} // namespace platform
