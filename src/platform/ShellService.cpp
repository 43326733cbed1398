#include "platform/ShellService.h"

namespace platform
{
namespace
{

// No shell: nothing is ever opened.
class InertShellService final : public ShellService
{
public:
  bool OpenUrl(const std::string&) override { return false; }
};

ServiceSlot<ShellService> slot;

} // namespace

ShellService& Shell()
{
  static InertShellService inert;
  return slot.Current(inert);
}

ShellService* Install(ShellService* backend)
{
  return slot.Install(backend);
}

} // namespace platform
