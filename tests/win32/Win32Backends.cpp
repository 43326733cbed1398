// Every backend test runs against the Win32 backends, installed once for
// the process as the plug-in module does at load.

#include <gtest/gtest.h>

#include "platform/win32/Win32Platform.h"

namespace
{

class Win32Backends : public ::testing::Environment
{
public:
  void SetUp() override { platform::win32::InstallBackends(); }
};

[[maybe_unused]] ::testing::Environment* const backends = ::testing::AddGlobalTestEnvironment(new Win32Backends);

} // namespace
