#include "platform/win32/Win32UiThread.h"

#include <windows.h>

#include "platform/win32/Win32Handles.h"
#include "platform/win32/Win32Platform.h"

#include <utility>

namespace platform::win32
{

namespace
{

static_assert(Win32UiThread::kWakeMessage == WM_APP + 0x4C);

LRESULT CALLBACK WakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == Win32UiThread::kWakeMessage)
  {
    if (auto* self = reinterpret_cast<Win32UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      self->RunNext();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

Win32UiThread::~Win32UiThread()
{
  // A window left behind would send its next message to a procedure that is
  // no longer there once the module is gone.
  if (window != nullptr)
    DestroyWindow(ToHwnd(window));
  if (classModule != nullptr)
    UnregisterClassW(kWindowClass, ToHinstance(classModule));
}

WindowHandle Win32UiThread::Window() const
{
  std::lock_guard guard(lock);
  return window;
}

WindowHandle Win32UiThread::MakeWindow()
{
  // The class belongs to the plug-in's module: one registered under the
  // host's would outlive an unloaded module.
  HINSTANCE module = ThisModule() != nullptr ? ToHinstance(ThisModule()) : GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &WakeProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassExW(&windowClass) != 0)
    classModule = FromHinstance(module);
  HWND made = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (made != nullptr)
    SetWindowLongPtrW(made, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return FromHwnd(made);
}

bool Win32UiThread::PostToUiThread(std::function<void()> call)
{
  std::lock_guard guard(lock);
  if (window == nullptr)
    window = MakeWindow();
  if (window == nullptr)
    return false;
  return calls.Post(std::move(call), [this] { return PostMessageW(ToHwnd(window), kWakeMessage, 0, 0) != FALSE; });
}

void Win32UiThread::RunNext()
{
  calls.RunNext();
}

} // namespace platform::win32
