#pragma once
// Opening a link with the shell. UI thread.

#include "platform/ShellService.h"

namespace platform::win32
{

class Win32Shell final : public ShellService
{
public:
  bool OpenUrl(const std::string& url) override;
};

} // namespace platform::win32
