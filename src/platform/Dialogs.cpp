#include "platform/Dialogs.h"

namespace platform
{
namespace
{

// No dialogs: nothing is ever shown and every answer is a failure.
class InertDialogService final : public DialogService
{
public:
  bool Inform(WindowHandle, const std::string&, const std::string&) override { return false; }
  bool Confirm(WindowHandle, const std::string&, const std::string&) override { return false; }
  std::optional<std::string> AskText(WindowHandle, const std::string&, const std::string&, const std::string&) override
  {
    return std::nullopt;
  }
};

ServiceSlot<DialogService> slot;

} // namespace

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
