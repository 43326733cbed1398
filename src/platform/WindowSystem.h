#pragma once
// The plug-in's windows: the editor's window in a host's window, its parking
// window, notices, the key handed to the host and the resize drag, with
// what the plug-in asks of any window (where it is, whether it shows, its
// parent, its scale). All of it belongs to the UI thread.

#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace platform
{

// The DPI that means a scale of 1.0.
constexpr std::uint32_t kDefaultDpi = 96;

// What the plug-in's own window tells its owner, on the UI thread.
struct WindowCallbacks
{
  // The host's window moved to a screen of another scale (DpiForWindow
  // tells the new one).
  std::function<void()> scaleChanged;
  // The window is going: with its parent (the host destroyed it) or by Destroy.
  std::function<void()> destroyed;
};

class WindowSystem
{
public:
  virtual ~WindowSystem() = default;

  // --- The plug-in's windows ---
  // The editor's window: a child of the host's `parent`, `width` by `height`
  // at its top left, hidden until SetVisible. Its windows belong to `module`
  // (null: the executable's). Null when the parent is not a window or the
  // system refuses.
  virtual WindowHandle CreateEditorWindow(WindowHandle parent, std::int32_t width, std::int32_t height,
                                          ModuleHandle module, WindowCallbacks callbacks) = 0;
  // Where the editor's window waits, hidden, while the editor is closed: a
  // window never shown, with no parent, of the same module.
  virtual WindowHandle CreateParkingWindow(ModuleHandle module) = 0;
  // A visible child of `parent` over `area` saying `text` (UTF-8, lines
  // split by CR LF), centred. SetBounds moves it and lays the text out anew.
  virtual WindowHandle CreateNotice(WindowHandle parent, const Rect& area, const std::string& text) = 0;
  // Places a window in its parent's client area, keeping its stacking.
  virtual bool SetBounds(WindowHandle window, const Rect& bounds) = 0;
  // Shows (on top of its siblings) or hides a window; false when it is not one.
  virtual bool SetVisible(WindowHandle window, bool visible) = 0;
  // Hands a key the page took (a virtual key) to the host, as if the user
  // had pressed or released it over the window.
  virtual bool PassKeyToHost(WindowHandle window, std::uint32_t virtualKey, bool pressed) = 0;
  // Calls `step` about sixty times a second while a drag of the mouse
  // resizes the window (the page holds the mouse: `step` reads the cursor),
  // until EndMouseDrag or the window's end.
  virtual bool BeginMouseDrag(WindowHandle window, std::function<void()> step) = 0;
  virtual bool EndMouseDrag(WindowHandle window) = 0;

  // --- Any window, the host's as well as ours ---
  // Destroys one of the plug-in's windows and its descendants (their
  // callbacks hear of it); false when it is not a window or is already going.
  virtual bool Destroy(WindowHandle window) = 0;
  virtual bool IsWindow(WindowHandle window) = 0;
  // Moves a window under `newParent` (null: top-level); false when either is
  // not a window, or when `newParent` is the window or one of its descendants.
  virtual bool SetParent(WindowHandle window, WindowHandle newParent) = 0;
  // Null for a top-level window.
  virtual WindowHandle GetParent(WindowHandle window) = 0;
  // `window` is a descendant of `ancestor` (not the window itself).
  virtual bool IsChild(WindowHandle ancestor, WindowHandle window) = 0;
  // The window and all its ancestors are shown.
  virtual bool IsVisible(WindowHandle window) = 0;
  // The window's size: left and top are 0.
  virtual bool ClientRect(WindowHandle window, Rect& out) = 0;

  // The window's DPI (kDefaultDpi at a scale of 1.0): 0 when the system
  // cannot say (Windows without GetDpiForWindow) or it is not a window.
  virtual std::uint32_t DpiForWindow(WindowHandle window) = 0;

  // Where a window not made yet opens: the DPI of the screen (0 when
  // unknown), and its work area in
  // pixels, the desktop less the task bar or panels (the whole screen when
  // the system names none); false when there is no screen.
  virtual std::uint32_t ScreenDpi() = 0;
  virtual bool WorkArea(Rect& out) = 0;
  // Where the window's client area starts on the screen; false when
  // unknown (a backend whose browser follows its window by itself need not
  // say).
  virtual bool ScreenOrigin(WindowHandle /*window*/, Point& /*out*/) { return false; }
};

// The window system installed for the process.
WindowSystem& Windows();
WindowSystem* Install(WindowSystem* backend);

} // namespace platform
