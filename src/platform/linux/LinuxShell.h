#pragma once
// Opens a web or mail address with xdg-open. The program is started
// directly (no shell) in its own session through setsid --fork, which exits
// at once, so the browser xdg-open may wait on never ties up the plug-in; a
// helper thread reaps it, so the UI thread never waits.

#include "platform/ShellService.h"

#include <mutex>
#include <thread>
#include <vector>

namespace platform::linuxos
{

class LinuxShell final : public ShellService
{
public:
  ~LinuxShell() override;
  // Only http, https and mailto addresses; false when xdg-open could not start.
  bool OpenUrl(const std::string& url) override;

private:
  std::mutex lock;
  std::vector<std::thread> reapers;
};

} // namespace platform::linuxos
