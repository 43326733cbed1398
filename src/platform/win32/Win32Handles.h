#pragma once
// The platform's opaque handles are Windows' own handles: one cast each way.
// Include after <windows.h>.

#include "platform/Platform.h"

namespace platform::win32
{

inline HWND ToHwnd(WindowHandle window)
{
  return reinterpret_cast<HWND>(window);
}
inline WindowHandle FromHwnd(HWND window)
{
  return reinterpret_cast<WindowHandle>(window);
}
inline HINSTANCE ToHinstance(ModuleHandle module)
{
  return reinterpret_cast<HINSTANCE>(module);
}
inline ModuleHandle FromHinstance(HINSTANCE module)
{
  return reinterpret_cast<ModuleHandle>(module);
}

// A null module handle stands for the host executable's module.
inline HINSTANCE InstanceOrExecutable(ModuleHandle module)
{
  return module != nullptr ? ToHinstance(module) : GetModuleHandleW(nullptr);
}

} // namespace platform::win32
