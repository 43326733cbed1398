/*
 * Reads the 64-bit count of milliseconds since the system started.
 */
#include "platform/win32/Win32Clock.h"

#include <windows.h>

namespace platform::win32
{

std::uint64_t Win32Clock::TickCount()
{
  return GetTickCount64();
}

} // namespace platform::win32
