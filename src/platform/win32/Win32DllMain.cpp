// The plug-in DLL's entry from the operating system: the module's instance
// handle is stored, and the Win32 backends installed, before the host calls
// any exported function. Only the DLL's link pulls this file in (the C
// runtime's start-up code asks for DllMain).

#include <windows.h>

#include "platform/win32/Win32Handles.h"
#include "platform/win32/Win32Platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
  if (reason == DLL_PROCESS_ATTACH)
  {
    platform::win32::RecordThisModule(platform::win32::FromHinstance(instance));
    platform::win32::InstallBackends();
  }
  return TRUE;
}
