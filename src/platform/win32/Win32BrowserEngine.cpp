#include "platform/win32/Win32BrowserEngine.h"

namespace platform::win32 {

bool Win32BrowserEngine::CreateEnvironment(const std::string&, const BrowserEnvironmentOptions&,
                                           EnvironmentCompletion)
{
    // Fails at once, as the loader does when no runtime is installed; the
    // completion never runs.
    return false;
}

} // namespace platform::win32
