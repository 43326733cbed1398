#pragma once
// Simulated windows: the plug-in's windows (the editor's window, its parking
// window, notices) as records of what they are for, with their callbacks,
// the keys handed to the host and the resize drag on the clock; and beside
// them a tree of windows with classes, procedures, styles, placement, DPI
// and window timers, and a queue of posted messages that reaches the window
// procedures only when a test pumps it.
// A due window timer calls its procedure with WM_TIMER directly, at its due
// tick, while the clock advances (as a message loop would at that moment).

#include "platform/WindowSystem.h"
#include "platform/sim/SimClock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::sim
{

struct PostedMessage
{
  WindowHandle window = nullptr;
  std::uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  friend bool operator==(const PostedMessage&, const PostedMessage&) = default;
};

// What one of the plug-in's windows is for; `Plain` for the others.
enum class WindowRole
{
  Plain,
  Editor,  // CreateEditorWindow
  Parking, // CreateParkingWindow
  Notice,  // CreateNotice: its text is the title
};

// A key handed to the host (PassKeyToHost).
struct PassedKey
{
  WindowHandle window = nullptr;
  std::uint32_t virtualKey = 0;
  bool pressed = false;
  friend bool operator==(const PassedKey&, const PassedKey&) = default;
};

// What a test can read back about one window.
struct WindowRecord
{
  WindowRole role = WindowRole::Plain;
  std::string className;
  std::string title;
  std::uint32_t style = 0; // kWsVisible follows Show and SetPosition
  std::uint32_t exStyle = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  WindowHandle parent = nullptr;
  ModuleHandle instance = nullptr;
  // The size at which the window last painted all of itself: at creation,
  // after SetBounds, and after a resize when its class redraws on resize.
  // Differs from the size while part of the picture is left from before.
  std::int32_t paintedWidth = 0;
  std::int32_t paintedHeight = 0;
  std::optional<std::uint32_t> dpi;               // set by SetDpi; else inherited
  std::map<std::uintptr_t, std::uint32_t> timers; // running window timers: id -> period (ms)
};

class SimWindowSystem final : public WindowSystem
{
public:
  // The module a window belongs to when none is named: the host executable's.
  static ModuleHandle ExecutableHandle() { return reinterpret_cast<ModuleHandle>(std::uintptr_t{0x400000}); }

  explicit SimWindowSystem(SimClock& schedule);

  // --- WindowSystem ---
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
  std::uint32_t ScreenDpi() override { return dpiFunctionAvailable ? systemDpi : 0; }
  bool WorkArea(Rect& out) override;
  bool ScreenOrigin(WindowHandle window, Point& out) override;

  // --- driving ---
  // A visible window of the host's, top-level or a child of `parent`.
  WindowHandle CreateHostWindow(std::int32_t width, std::int32_t height, WindowHandle parent = nullptr);
  // The host sizes, moves, shows or hides one of its windows.
  bool ResizeHostWindow(WindowHandle window, std::int32_t width, std::int32_t height);
  bool MoveHostWindow(WindowHandle window, std::int32_t x, std::int32_t y);
  bool ShowHostWindow(WindowHandle window, bool visible) { return SetVisible(window, visible); }
  // Dispatches posted messages in order, including those posted while it runs,
  // until the queue is empty (messages for destroyed windows are dropped).
  // Returns how many reached a window procedure.
  std::size_t Pump();
  // Dispatches at most one posted message; false when the queue was empty.
  bool PumpOne();

  // DPI of one window (its descendants inherit it unless they have their own).
  void SetDpi(WindowHandle window, std::uint32_t dpi);
  // The host's window moved to a screen of `dpi`: its DPI changes and each
  // of its descendants hears of it (WM_DPICHANGED_AFTERPARENT), parents first.
  void MoveToScreenOfDpi(WindowHandle window, std::uint32_t dpi);
  // DPI of windows without one of their own (96 at start).
  void SetSystemDpi(std::uint32_t dpi) { systemDpi = dpi; }
  // false: GetDpiForWindow is missing from the system (DpiForWindow reports 0).
  void SetDpiFunctionAvailable(bool available) { dpiFunctionAvailable = available; }
  // The screen's work area (a large screen at start).
  void SetWorkArea(const Rect& area) { workArea = area; }
  // Makes the next `count` Create calls fail.
  void FailNextCreates(int count) { failingCreates = count; }
  // Makes the next `count` SetParent calls fail, as Windows refuses one
  // between windows of different DPI awareness.
  void FailNextSetParents(int count) { failingSetParents = count; }

  // The timer id of a mouse drag (TimerPeriod tells whether one runs).
  static constexpr std::uintptr_t kMouseDragTimer = 0x4C4E;

  // --- inspection ---
  const std::vector<PassedKey>& PassedKeys() const { return passedKeys; } // since Reset
  void ClearPassedKeys() { passedKeys.clear(); }
  std::vector<PostedMessage> Pending() const; // posted, not yet dispatched
  std::vector<PostedMessage> PostLog() const; // every successful Post since Reset
  void ClearPostLog();
  std::optional<WindowRecord> Inspect(WindowHandle window) const;
  std::optional<WindowClass> Class(const std::string& name) const;
  std::vector<WindowHandle> WindowsOfClass(const std::string& name) const; // live, in creation order
  std::vector<WindowHandle> Children(WindowHandle window) const;           // direct, in creation order
  std::size_t WindowCount() const { return windows.size(); }
  std::optional<std::uint32_t> TimerPeriod(WindowHandle window, std::uintptr_t id) const;
  // Messages that reached DefaultProc, in order (what the system would have handled).
  const std::vector<PostedMessage>& DefaultHandled() const { return defaultHandled; }

  // Forgets every window, timer and message and the DPI settings. Window
  // classes stay registered, as they do for the life of a process.
  void Reset();
  // Forgets the registered classes as well.
  void ForgetClasses();

private:
  static constexpr Rect kLargeScreen{0, 0, 7680, 4320};
  struct Window
  {
    WindowRecord record;
    std::uint64_t order = 0;
    bool destroying = false; // DestroyWindow inside its own WM_DESTROY does nothing more
    std::map<std::uintptr_t, SimClock::Key> timerKeys;
    WindowCallbacks callbacks;
    std::function<void()> dragStep;
  };
  WindowHandle Add(Window window);
  bool CreateFails();
  Window* Find(WindowHandle window);
  const Window* Find(WindowHandle window) const;
  WindowProc ProcedureOf(const Window& window) const;
  void DestroyTree(WindowHandle window);
  LResult Deliver(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);
  void FireWindowTimer(WindowHandle window, std::uintptr_t id);

  SimClock& clock;
  std::map<std::string, WindowClass> classes;
  std::map<WindowHandle, Window> windows;
  std::uintptr_t nextHandle = 0x10000; // handles are never reused
  std::uint64_t nextOrder = 0;
  std::uint32_t systemDpi = kDefaultDpi;
  bool dpiFunctionAvailable = true;
  Rect workArea = kLargeScreen;
  int failingCreates = 0;
  int failingSetParents = 0;
  std::vector<PostedMessage> defaultHandled;
  std::vector<PassedKey> passedKeys;

  mutable std::mutex postLock; // Post may come from any thread: it sees `live`, not `windows`
  std::set<WindowHandle> live;
  std::deque<PostedMessage> queue;
  std::vector<PostedMessage> postLog;
};

} // namespace platform::sim
