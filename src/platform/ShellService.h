#pragma once
// The shell: open a web or mail address in the user's default browser or
// mail program (ShellExecuteW, verb "open", no owner, SW_SHOWNORMAL, on
// Windows; xdg-open on Linux). Only http, https and mailto addresses are ever
// handed on: any other scheme could name a program or a file to run. The call
// never waits for the opener. UI thread.

#include "platform/Platform.h"

#include <string>

namespace platform
{

class ShellService
{
public:
  virtual ~ShellService() = default;
  // Hands the UTF-8 URL to the shell as it stands; false when it was refused
  // (not an openable address) or the shell could not start the opener.
  virtual bool OpenUrl(const std::string& url) = 0;
};

// True for the addresses the shell opens: "http://", "https://" or "mailto:"
// at the start, the scheme in any case.
bool IsOpenableUrl(const std::string& url);

ShellService& Shell();
ShellService* Install(ShellService* backend);

} // namespace platform
