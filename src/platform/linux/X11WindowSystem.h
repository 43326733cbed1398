#pragma once
// Windows on X11 through xcb (the VST3 view's "X11EmbedWindowID" parent is an
// X window id). A handle is the X window id itself, so the host's window and
// ours mix freely. The plug-in's windows are plain X windows: the editor's
// window (XEmbed's client information on it), its parking window, and
// notices, whose text is drawn here in the X server's own "fixed" font. A
// key handed to the host reaches it as the X key event the keyboard would
// have sent, from the queue ProcessEvents runs. Window timers run on the
// thread timers (the host's run loop). Without a display every call on an X
// window fails. Beside them, window classes and procedures live in the
// process for the backend's own tests: messages reach a procedure through
// Deliver, and through Post once the owner's loop calls ProcessEvents
// (EventDescriptor becomes readable then).
// X errors are taken per request, so nothing touches the process's Xlib
// error handler.

#include "platform/WindowSystem.h"
#include "platform/linux/XcbReply.h"

#include <xcb/xcb.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

struct xcb_connection_t;
struct xcb_get_window_attributes_reply_t;

namespace platform::linuxos
{

class X11WindowSystem final : public WindowSystem
{
public:
  X11WindowSystem();
  ~X11WindowSystem() override;

  // The plug-in's windows, made directly: no class, no procedure.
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
  // Calls the procedure of one of our windows now (0 when it is not one).
  LResult Deliver(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);
  LResult DefaultProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) override;
  bool SetWindowTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs) override;
  bool KillWindowTimer(WindowHandle window, std::uintptr_t id) override;
  // Xft.dpi of the X server's resources, else 96; 0 without a window.
  std::uint32_t DpiForWindow(WindowHandle window) override;
  std::uint32_t ScreenDpi() override;
  bool WorkArea(Rect& out) override;

  // The X connection, null without a display (opened on first use).
  xcb_connection_t* Connection();
  // Readable while posted messages or X events wait; -1 when it could not be made.
  int EventDescriptor() const { return events >= 0 ? events : wakeUp; }
  // Dispatches the posted messages and drains the X events, each handed to
  // the event filter and, unless it takes the event, to the event handler.
  // UI thread.
  void ProcessEvents();
  // The handler of the connection's X events (one; none drops them).
  using EventHandler = std::function<void(const xcb_generic_event_t& event)>;
  void SetEventHandler(EventHandler handler);
  // Sees each X event before the handler and keeps those it answers true
  // for (a drag's answers and requests). One; none passes every event on.
  using EventFilter = std::function<bool(const xcb_generic_event_t& event)>;
  void SetEventFilter(EventFilter filter);

private:
  struct Window
  {
    std::string className;
    WindowProc procedure = nullptr;
    bool destroying = false;                         // Destroy inside its own WM_DESTROY does nothing more
    bool staticText = false;                         // the built-in text control
    bool centred = false;                            // SS_CENTER: each line centred
    std::string text;                                // the control's text (its title)
    std::map<std::uintptr_t, std::uintptr_t> timers; // window timer id -> thread timer id
    bool editor = false;                             // the editor's window: it follows a mouse drag
    WindowCallbacks callbacks;
    std::function<void()> dragStep;
  };
  // One X window as we make them; a child gets XEmbed's client information.
  struct XWindowSpec
  {
    WindowHandle parent = nullptr; // null: a top-level window
    Rect area;
    bool child = false;
    std::optional<Rgb> background; // else none
    bool parentBackground = false; // the parent's own, as a text on a dialog has
    std::string title;
  };
  struct Posted
  {
    WindowHandle window;
    std::uint32_t message;
    WParam wParam;
    LParam lParam;
    std::function<void()> run; // instead of the message, when set
  };

  XcbReply<xcb_get_window_attributes_reply_t> Attributes(WindowHandle window);
  bool IsXWindow(WindowHandle window);
  std::uint32_t Root();
  WindowProc ProcedureOf(WindowHandle window);
  static void OnThreadTimer(std::uintptr_t threadTimer);
  void OnWindowTimer(WindowHandle window, std::uintptr_t id);
  WindowHandle MakeXWindow(const XWindowSpec& spec);
  bool Place(WindowHandle window, const Rect& area);
  // Draws a text control's text anew over its background.
  void DrawText(WindowHandle window);
  // Sends the X key event of a posted key message to the host's window
  // that takes keys above `window`.
  void ForwardKey(WindowHandle window, bool press, WParam virtualKey);

  std::recursive_mutex lock; // never held while a procedure runs
  xcb_connection_t* connection = nullptr;
  bool connectionTried = false;
  int screenNumber = 0;
  int wakeUp = -1;
  int events = -1; // epoll over wakeUp and the X connection
  std::uint32_t textFont = 0;
  std::uint32_t textGc = 0;
  std::uint16_t charWidth = 6;
  std::uint16_t lineHeight = 13;
  std::uint16_t ascent = 10;
  std::map<std::string, WindowClass> classes;
  std::map<WindowHandle, Window> windows;
  std::deque<Posted> posted;
  EventHandler eventHandler;
  EventFilter eventFilter;
};

} // namespace platform::linuxos
