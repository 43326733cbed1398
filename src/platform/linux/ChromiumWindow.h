#pragma once
// The windowed browser's top-level X11 window held inside the plug-in's
// window: found among the top-level windows by its WM_CLASS, the browser's
// class and an instance name holding the mark of the window asked for (the
// browser maps it a moment after it is asked), reparented into the parent at 0,0 and
// then sized and shown as the controller asks. Bounds and visibility set
// before the window is found are applied when it is. The browser's keys
// that close its window, open windows or tabs or quit are taken from it by
// passive grabs on its window. A window one of them embeds is never taken
// by another (one browser maps a window per page). Its own X connection, so
// it works whichever window system the process has installed.

#include "platform/Platform.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace platform::chromium
{

class ChromiumWindow
{
public:
  ChromiumWindow(std::string windowClass, std::uint32_t parentWindow);
  ~ChromiumWindow();
  ChromiumWindow(const ChromiumWindow&) = delete;
  ChromiumWindow& operator=(const ChromiumWindow&) = delete;

  // The mark the window to find carries in its instance name (see
  // NewWindowMark): set before each window is asked for.
  void Mark(std::string windowMark) { mark = std::move(windowMark); }
  // Looks for the browser's window and embeds it; true once embedded.
  bool TryEmbed();
  bool Embedded() const { return window != 0; }
  // The browser closed the window: the next TryEmbed looks for its new one.
  void Forget();
  std::uint32_t Window() const { return window; }

  // Sizes the window to `bounds`, cut to the parent's area; answers what it took.
  Rect Place(const Rect& bounds);
  // The screen's scale at the parent window (its DPI over 96), as the
  // window system reports it.
  double ScreenScale() const;
  void Show(bool visible);
  // Gives the page the keyboard when it was clicked, and notes the user's
  // presses in the window (a button over it, a key while it has the
  // keyboard). The presses themselves go to the browser untouched: the
  // server reports every press to us as a raw event, so no grab of ours can
  // hold the pointer while the host's thread is busy.
  void ProcessEvents();
  // Whether the user pressed a button or key in the window within `within`,
  // a press not taken yet: each press counts once.
  bool TakeUserInput(std::chrono::milliseconds within);
  // The X connection's descriptor, readable when ProcessEvents has work; -1 without one.
  int Descriptor() const;

private:
  std::vector<std::uint32_t> Children(std::uint32_t of);
  bool IsSought(std::uint32_t candidate);
  std::uint32_t Find();
  void ListenForPresses();
  void HoldBrowserKeys();
  bool PointerIsOverWindow();
  bool FocusIsInWindow();
  void Apply();

  std::string className;
  std::string mark;
  std::uint32_t parent;
  xcb_connection_t* connection = nullptr;
  std::uint32_t root = 0;
  std::uint32_t window = 0;
  std::uint8_t inputExtension = 0; // XInput's major opcode, 0 without XInput 2
  Rect bounds;
  bool placed = false;
  bool shown = true;
  std::optional<std::chrono::steady_clock::time_point> lastInput; // not taken yet
};

} // namespace platform::chromium
