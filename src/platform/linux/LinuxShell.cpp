#include "platform/linux/LinuxShell.h"

#include "platform/linux/ChildProcess.h"

namespace platform::linuxos
{

LinuxShell::~LinuxShell()
{
  std::lock_guard guard(lock);
  for (std::thread& reaper : reapers)
    reaper.join(); // setsid --fork exits as soon as it has forked
}

bool LinuxShell::OpenUrl(const std::string& url)
{
  // The scheme check also keeps an address from being read as an option.
  if (!IsOpenableUrl(url))
    return false;
  const pid_t child = StartProgram({"setsid", "--fork", "xdg-open", url});
  if (child < 0)
    return false;
  std::lock_guard guard(lock);
  reapers.emplace_back([child] { WaitForExit(child); });
  if (reapers.size() > 16)
  {
    // The oldest have long finished; joining them keeps the list short.
    for (std::size_t i = 0; i < 8; ++i)
      reapers[i].join();
    reapers.erase(reapers.begin(), reapers.begin() + 8);
  }
  return true;
}

} // namespace platform::linuxos
