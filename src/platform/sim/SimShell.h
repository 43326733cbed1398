#pragma once
// Simulated shell: records the URLs it is asked to open and opens nothing.
// (On a Linux desktop the real action would be `xdg-open URL`.)

#include "platform/ShellService.h"

#include <string>
#include <vector>

namespace platform::sim
{

class SimShell final : public ShellService
{
public:
  bool OpenUrl(const std::string& url) override;

  const std::vector<std::string>& Opened() const { return opened; }
  // Makes OpenUrl refuse (and record nothing) until switched back.
  void SetFailing(bool refuse) { failing = refuse; }
  void Reset();

private:
  std::vector<std::string> opened;
  bool failing = false;
};

} // namespace platform::sim
