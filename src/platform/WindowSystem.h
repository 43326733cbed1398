#pragma once
// The plug-in's windows (the editor's window in a host's window, its parking
// window, notices, the resize drag), and below them windows and their
// messages: window classes with window procedures, child and pop-up
// windows, re-parenting, visibility, placement, the
// posted messages, window timers and the window DPI.
// All of it belongs to the UI thread, except Post, which any thread may call.

#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace platform
{

// Window messages used by the plug-in (Windows values).
constexpr std::uint32_t kWmCreate = 0x0001;
constexpr std::uint32_t kWmDestroy = 0x0002;
constexpr std::uint32_t kWmEraseBackground = 0x0014;
constexpr std::uint32_t kWmKeyDown = 0x0100;
constexpr std::uint32_t kWmKeyUp = 0x0101;
constexpr std::uint32_t kWmTimer = 0x0113;
// To a child window after its parent moved to a monitor of another DPI.
constexpr std::uint32_t kWmDpiChangedAfterParent = 0x02E3;
constexpr std::uint32_t kWmApp = 0x8000;

// Window styles and extended styles.
constexpr std::uint32_t kWsPopup = 0x80000000u;
constexpr std::uint32_t kWsChild = 0x40000000u;
constexpr std::uint32_t kWsVisible = 0x10000000u;
constexpr std::uint32_t kWsClipSiblings = 0x04000000u;
constexpr std::uint32_t kWsClipChildren = 0x02000000u;
constexpr std::uint32_t kWsExTopmost = 0x00000008u;
constexpr std::uint32_t kWsExToolWindow = 0x00000080u;

// SetPosition flags (SWP_*).
constexpr std::uint32_t kSwpNoSize = 0x0001;
constexpr std::uint32_t kSwpNoMove = 0x0002;
constexpr std::uint32_t kSwpNoZOrder = 0x0004;
constexpr std::uint32_t kSwpNoActivate = 0x0010;
constexpr std::uint32_t kSwpShowWindow = 0x0040;
constexpr std::uint32_t kSwpHideWindow = 0x0080;

// Class styles (CS_*): the whole window is repainted when its width or height changes.
constexpr std::uint32_t kCsVRedraw = 0x0001;
constexpr std::uint32_t kCsHRedraw = 0x0002;

// The DPI that means a scale of 1.0.
constexpr std::uint32_t kDefaultDpi = 96;

// A window procedure: the window, the message and its two parameters.
using WindowProc = LResult (*)(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);

// RGB colour of a class background brush.
struct Rgb
{
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A window class as RegisterClassExW takes it (no icon, no menu, no extra bytes).
struct WindowClass
{
  WindowClass() = default;
  WindowClass(std::string className, WindowProc windowProc) : name(std::move(className)), procedure(windowProc) {}

  std::string name; // UTF-8
  WindowProc procedure = nullptr;
  ModuleHandle instance = nullptr; // null: the host executable's module
  std::uint32_t style = 0;         // class style (CS_*)
  bool arrowCursor = false;        // the standard arrow cursor, else none
  std::optional<Rgb> background;   // solid background brush, else none
};

// The arguments of CreateWindowExW (no menu, no creation parameter).
struct WindowSpec
{
  std::string className; // UTF-8, a registered class
  std::string title;     // UTF-8
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  WindowHandle parent = nullptr;   // null: a top-level window
  ModuleHandle instance = nullptr; // null: the host executable's module
};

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

  // --- Window primitives, after user32's calls ---
  // The plug-in's code calls none of them but the queries (IsWindow,
  // GetParent, IsChild, IsVisible, ClientRect), SetParent, Destroy and the
  // DPI and screen calls at the end; the others serve the tests that make a
  // host's windows and the backends' own tests.

  // RegisterClassExW. False on failure, also when the name is already registered.
  virtual bool RegisterWindowClass(const WindowClass& windowClass) = 0;

  // CreateWindowExW. Null when the class is unknown, the parent is not a window,
  // or a child window has no parent.
  virtual WindowHandle Create(const WindowSpec& spec) = 0;
  // DestroyWindow: the window and its descendants; their timers stop.
  virtual bool Destroy(WindowHandle window) = 0;
  virtual bool IsWindow(WindowHandle window) = 0;

  // SetParent; null makes the window top-level. False when either is not a window.
  virtual bool SetParent(WindowHandle window, WindowHandle newParent) = 0;
  // GetParent: null for top-level windows.
  virtual WindowHandle GetParent(WindowHandle window) = 0;
  // IsChild: `window` is a descendant of `ancestor` (not the window itself).
  virtual bool IsChild(WindowHandle ancestor, WindowHandle window) = 0;

  // ShowWindow with SW_SHOW or SW_HIDE; returns whether it was visible before.
  virtual bool Show(WindowHandle window, bool show) = 0;
  // IsWindowVisible: the window and all its ancestors have the visible style.
  virtual bool IsVisible(WindowHandle window) = 0;
  // SetWindowPos with no insert-after window; position relative to the parent.
  virtual bool SetPosition(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                           std::uint32_t flags) = 0;
  // GetClientRect: left and top are 0.
  virtual bool ClientRect(WindowHandle window, Rect& out) = 0;

  // PostMessageW: queued for the window's thread, dispatched by its message loop.
  virtual bool Post(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) = 0;
  // DefWindowProcW, for messages a window procedure does not handle.
  virtual LResult DefaultProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) = 0;

  // SetTimer/KillTimer on a window: WM_TIMER with wParam = id reaches its
  // procedure every `periodMs`. Setting an id again restarts it.
  virtual bool SetWindowTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs) = 0;
  virtual bool KillWindowTimer(WindowHandle window, std::uintptr_t id) = 0;

  // GetDpiForWindow, looked up by name in user32.dll: 0 when the function is
  // missing or the window is not a window.
  virtual std::uint32_t DpiForWindow(WindowHandle window) = 0;

  // Where a window not made yet opens: the DPI of the screen (GetDpiForSystem,
  // looked up by name; Xft.dpi on X11; 0 when unknown), and its work area in
  // pixels, the desktop less the task bar or panels (the whole screen when
  // the system names none); false when there is no screen.
  virtual std::uint32_t ScreenDpi() = 0;
  virtual bool WorkArea(Rect& out) = 0;
  // Where the window's client area starts on the screen (ClientToScreen of
  // its origin); false when unknown (a backend whose browser follows its
  // window by itself need not say).
  virtual bool ScreenOrigin(WindowHandle /*window*/, Point& /*out*/) { return false; }
};

// The window system installed for the process.
WindowSystem& Windows();
WindowSystem* Install(WindowSystem* backend);

} // namespace platform
