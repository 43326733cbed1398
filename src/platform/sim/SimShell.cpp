/*
 * Logs each URL that passes IsOpenableUrl, unless failure is switched on, and launches nothing.
 */
#include "platform/sim/SimShell.h"

namespace platform::sim
{

bool SimShell::OpenUrl(const std::string& url)
{
  if (failing || !IsOpenableUrl(url))
    return false;
  opened.push_back(url);
  return true;
}

void SimShell::Reset()
{
  opened.clear();
  failing = false;
}

} // namespace platform::sim
