#pragma once
// The plug-in's windows on the real window manager. The editor's window and
// its parking window are of one class, LyranexusHostWndClass, which this
// backend registers under the plug-in's module; its window procedure turns
// Windows' messages into the owner's callbacks (a scale change, the end of
// the window) and runs the resize drag from a window timer. A notice is the
// system's STATIC control. Styles, messages and placement flags are
// Windows' own and stay in this backend. UI thread only.

#include "platform/WindowSystem.h"

namespace platform::win32
{

// Unregisters the editor's window class registered under `module` once its
// windows are all gone: Windows keeps a DLL's classes past its unload, and a module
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

  bool Destroy(WindowHandle window) override;
  bool IsWindow(WindowHandle window) override;
  bool SetParent(WindowHandle window, WindowHandle newParent) override;
  WindowHandle GetParent(WindowHandle window) override;
  bool IsChild(WindowHandle ancestor, WindowHandle window) override;
  bool IsVisible(WindowHandle window) override;
  bool ClientRect(WindowHandle window, Rect& out) override;
  std::uint32_t DpiForWindow(WindowHandle window) override;
  std::uint32_t ScreenDpi() override;
  bool WorkArea(Rect& out) override;
  bool ScreenOrigin(WindowHandle window, Point& out) override;
};

} // namespace platform::win32
