/*
 * Checks an address by its scheme, and hands out the installed opener or one that opens nothing.
 */
#include "platform/ShellService.h"

#include <algorithm>
#include <cctype>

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

bool IsOpenableUrl(const std::string& url)
{
  std::string scheme = url.substr(0, 8);
  // The parameter is unsigned because std::tolower is undefined for negative values, which
  // non-ASCII bytes have where char is signed.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme.starts_with("http://") || scheme.starts_with("https://") || scheme.starts_with("mailto:");
}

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
