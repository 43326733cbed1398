#pragma once
// The shell: open a URL in the user's default browser or mail program
// (ShellExecuteW, verb "open", no owner, SW_SHOWNORMAL). UI thread.

#include "platform/Platform.h"

#include <string>

namespace platform
{

class ShellService
{
public:
  virtual ~ShellService() = default;
  // Hands the UTF-8 URL to the shell as it stands; false when the shell refused.
  virtual bool OpenUrl(const std::string& url) = 0;
};

ShellService& Shell();
ShellService* Install(ShellService* backend);

} // namespace platform
