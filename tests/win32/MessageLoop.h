#pragma once
// A real message loop for the backend tests: runs the calling thread's queue
// until a condition holds or a time limit passes (the limit only guards
// against a hang; no test asserts on durations).

#include <windows.h>

#include <functional>

namespace win32test
{

inline bool RunMessageLoopUntil(const std::function<bool()>& done, DWORD limitMs = 5000)
{
  const ULONGLONG end = GetTickCount64() + limitMs;
  while (!done())
  {
    const ULONGLONG now = GetTickCount64();
    if (now >= end)
      return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

inline void RunMessageLoopFor(DWORD ms)
{
  RunMessageLoopUntil([] { return false; }, ms);
}

} // namespace win32test
