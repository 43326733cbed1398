#pragma once
// Windows and their messages on the real window manager. The plug-in's
// windows are of one class, LyranexusHostWndClass, whose procedure turns
// the system's messages into the owner's callbacks; the primitives are each
// the one user32 call their interface names. UI thread, except Post.

#include "platform/WindowSystem.h"

namespace platform::win32
{

// Unregisters the window classes registered under `module` whose windows
// are all gone: Windows keeps a DLL's classes past its unload, and a module
// loaded again would find their names taken, bound to the old image.
void UnregisterModuleClasses(ModuleHandle module);

class Win32WindowSystem final : public WindowSystem
{
public:
  WindowHandle CreateEditorWindow(WindowHandle parent, std::int32_t width, std::int32_t height, ModuleHandle module,
                                  WindowCallbacks callbacks) override;
  WindowHandle CreateParkingWindow(ModuleHandle module) override;
  WindowHandle CreateNotice(WindowHandle parent, const Rect& area, const std::string& text) override;
  bool SetBounds(WindowHandle window, const Rect& bounds) override;
  bool SetVisible(WindowHandle window, bool visible) override;
  bool PassKeyToHost(WindowHandle window, std::uint32_t virtualKey, bool pressed) override;
  bool BeginMouseDrag(WindowHandle window, std::function<void()> step) override;
  bool EndMouseDrag(WindowHandle window) override;

  bool RegisterWindowClass(const WindowClass& windowClass) override;
  WindowHandle Create(const WindowSpec& spec) override;
  bool Destroy(WindowHandle window) override;
  bool IsWindow(WindowHandle window) override;
  bool SetParent(WindowHandle window, WindowHandle newParent) override;
  WindowHandle GetParent(WindowHandle window) override;
  bool IsChild(WindowHandle ancestor, WindowHandle window) override;
  bool Show(WindowHandle window, bool show) override;
  bool IsVisible(WindowHandle window) override;
  bool SetPosition(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                   std::uint32_t flags) override;
  bool ClientRect(WindowHandle window, Rect& out) override;
  bool Post(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) override;
  LResult DefaultProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) override;
  bool SetWindowTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs) override;
  bool KillWindowTimer(WindowHandle window, std::uintptr_t id) override;
  std::uint32_t DpiForWindow(WindowHandle window) override;
  std::uint32_t ScreenDpi() override;
  bool WorkArea(Rect& out) override;
  bool ScreenOrigin(WindowHandle window, Point& out) override;
};

} // namespace platform::win32
