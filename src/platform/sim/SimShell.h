#pragma once
// Simulated shell: records the URLs it opens and opens nothing. It refuses
// the schemes the real shells refuse.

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
