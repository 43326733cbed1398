#pragma once
// Windows on X11 through xcb (the VST3 view's "X11EmbedWindowID" parent is an
// X window id). A handle is the X window id itself, so the host's window and
// ours mix freely. The plug-in's windows are plain X windows made here: the
// editor's window (XEmbed's client information on it), its parking window,
// and notices, which draw their own text in the X server's "fixed" font.
// ProcessEvents, called by the host's run loop whenever EventDescriptor is
// readable, drains the connection: it redraws exposed notices, forgets our
// windows the server destroyed with a host's window (their `destroyed`
// callbacks hear of it), and runs the calls queued here, such as a key handed
// to the host, which reaches it as the X key event the keyboard would have
// sent. The resize drag steps on the thread timers (the host's run loop).
// Without a display every call on an X window fails. X errors are taken per
// request, so nothing touches the process's Xlib error handler.

#include "platform/TimerService.h"
#include "platform/WindowSystem.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform::linuxos
{

class X11WindowSystem final : public WindowSystem
{
public:
  X11WindowSystem();
  ~X11WindowSystem() override;
  X11WindowSystem(const X11WindowSystem&) = delete;
  X11WindowSystem& operator=(const X11WindowSystem&) = delete;

  WindowHandle CreateEditorWindow(WindowHandle parent, std::int32_t width, std::int32_t height, ModuleHandle module,
                                  WindowCallbacks callbacks) override;
  WindowHandle CreateParkingWindow(ModuleHandle module) override;
  WindowHandle CreateNotice(WindowHandle parent, const Rect& area, const std::string& text) override;
  bool SetBounds(WindowHandle window, const Rect& bounds) override;
  bool SetVisible(WindowHandle window, bool visible) override;
  // Queued: the host hears the key once ProcessEvents runs, after the call
  // that handed it on, as a Windows host's loop sees a posted key.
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
  // Xft.dpi of the X server's resources, else 96; 0 without a window.
  std::uint32_t DpiForWindow(WindowHandle window) override;
  std::uint32_t ScreenDpi() override;
  bool WorkArea(Rect& out) override;

  // The X connection, null without a display (opened on first use).
  xcb_connection_t* Connection();
  // Readable while queued calls or X events wait; -1 when it could not be made.
  int EventDescriptor() const { return events >= 0 ? events : wakeUp; }
  // Runs the queued calls and drains the X events, each handed to the event
  // filter and, unless it takes the event, to the event handler. UI thread.
  void ProcessEvents();
  // The handler of the connection's X events (one; none drops them).
  using EventHandler = std::function<void(const xcb_generic_event_t& event)>;
  void SetEventHandler(EventHandler handler);
  // Sees each X event before the handler and keeps those it answers true
  // for (a drag's answers and requests). One; none passes every event on.
  using EventFilter = std::function<bool(const xcb_generic_event_t& event)>;
  void SetEventFilter(EventFilter filter);

private:
  enum class Kind
  {
    Editor,
    Parking,
    Notice,
  };
  // One of the plug-in's windows, while it lives. UI thread.
  struct Window
  {
    Kind kind = Kind::Parking;
    WindowCallbacks callbacks;
    std::string text;      // a notice's
    TimerId dragTimer = 0; // the editor's resize drag, while it runs
    std::function<void()> dragStep;
    bool going = false; // being destroyed: its callbacks are running
  };

  std::uint32_t Root();
  bool IsXWindow(WindowHandle window);
  // A new X window of ours under `parent` (null: the root), unmapped.
  WindowHandle MakeXWindow(WindowHandle parent, const Rect& area, Kind kind);
  bool Place(WindowHandle window, const Rect& area);
  void DrawNotice(WindowHandle window);
  void StopDrag(Window& window);
  // Forgets windows that are gone, each one's callbacks told once.
  void Forget(const std::vector<WindowHandle>& gone);
  // Sends the X key event of `virtualKey` to the host's window that takes
  // keys above `window`.
  void ForwardKey(WindowHandle window, bool press, std::uint32_t virtualKey);
  void Queue(std::function<void()> call);
  static void OnDragTimer(TimerId id);

  std::mutex lock; // the connection's opening and the queue; never held while a call runs
  xcb_connection_t* connection = nullptr;
  bool connectionTried = false;
  int screenNumber = 0;
  int wakeUp = -1;
  int events = -1; // epoll over wakeUp and the X connection
  std::deque<std::function<void()>> queued;
  std::uint32_t textFont = 0;
  std::uint16_t charWidth = 6;
  std::uint16_t lineHeight = 13;
  std::uint16_t ascent = 10;
  std::map<WindowHandle, Window> windows;
  EventHandler eventHandler;
  EventFilter eventFilter;
};

} // namespace platform::linuxos
