#pragma once
// Calls handed to the UI thread through a message-only window of the class
// "LyranexusWebViewFile": each posted call is queued here and wakes the
// window with one WM_APP + 0x4C (both parameters 0), which the UI thread's
// message loop, a modal one included, dispatches to the window's procedure.
// The window belongs to the thread that posts first, the plug-in's UI thread;
// it and its class go when the backend does (the module unloads).

#include "platform/PostedCalls.h"
#include "platform/UiThread.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace platform::win32
{

class Win32UiThread final : public UiThreadService
{
public:
  Win32UiThread() = default;
  ~Win32UiThread() override;
  Win32UiThread(const Win32UiThread&) = delete;
  Win32UiThread& operator=(const Win32UiThread&) = delete;

  bool PostToUiThread(std::function<void()> call) override;

  static constexpr std::uint32_t kWakeMessage = 0x8000 + 0x4C;
  static constexpr const wchar_t* kWindowClass = L"LyranexusWebViewFile";

  // The message-only window, made on the first post; null before or when it
  // could not be made.
  WindowHandle Window() const;
  // Runs the first waiting call: the window's procedure, at each wake-up. UI thread.
  void RunNext();

private:
  WindowHandle MakeWindow();

  mutable std::mutex lock; // guards the window's making
  PostedCalls calls;
  WindowHandle window = nullptr;
  ModuleHandle classModule = nullptr; // where the class was registered
};

} // namespace platform::win32
