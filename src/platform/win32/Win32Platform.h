#pragma once
// The Win32 backend of every platform service, installed for the process
// when the plug-in module is loaded, and the module's own instance handle.

#include "platform/Platform.h"

namespace platform::win32
{

// Installs the Win32 backend of each service (the backends live for the
// whole process). Repeating it changes nothing.
void InstallBackends();

// The instance handle of the plug-in DLL, recorded when the operating system
// attaches it; null in an executable.
ModuleHandle ThisModule();
void RecordThisModule(ModuleHandle module);

} // namespace platform::win32
