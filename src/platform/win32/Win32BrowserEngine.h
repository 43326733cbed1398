#pragma once
// The browser engine of the Windows module. This build carries no WebView2
// loader or interface definitions, so no environment can be created: the
// editor then shows its notice instead of the page. UI thread.

#include "platform/BrowserEngine.h"

namespace platform::win32 {

class Win32BrowserEngine final : public BrowserEngine {
public:
    bool CreateEnvironment(const std::string& userDataFolder, const BrowserEnvironmentOptions& options,
                           EnvironmentCompletion done) override;
};

} // namespace platform::win32
