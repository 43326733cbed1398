#pragma once
// Simulated windows: a tree of records, the plug-in's windows (the editor's
// window, its parking window, notices) marked with what they are for and
// holding their callbacks, beside the host's windows a test makes and
// drives. The keys handed to the host are kept for the test to read; the
// resize drag steps on the simulated clock, at its due tick while the clock
// advances (as a loop would at that moment).

#include "platform/WindowSystem.h"
#include "platform/sim/SimClock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::sim
{

// What one of the plug-in's windows is for; `Plain` for the others.
enum class WindowRole
{
  Host,    // CreateHostWindow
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
  WindowRole role = WindowRole::Host;
  std::string title; // a notice's text
  bool visible = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  WindowHandle parent = nullptr;
  ModuleHandle instance = nullptr;
  // The size at which the window last painted all of itself: at creation
  // and after SetBounds (a host's resize paints only what it uncovers).
  // Differs from the size while part of the picture is left from before.
  std::int32_t paintedWidth = 0;
  std::int32_t paintedHeight = 0;
  std::optional<std::uint32_t> dpi; // set by SetDpi; else inherited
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
  bool Destroy(WindowHandle window) override;
  bool IsWindow(WindowHandle window) override;
  bool SetParent(WindowHandle window, WindowHandle newParent) override;
  WindowHandle GetParent(WindowHandle window) override;
  bool IsChild(WindowHandle ancestor, WindowHandle window) override;
  bool IsVisible(WindowHandle window) override;
  bool ClientRect(WindowHandle window, Rect& out) override;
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

  // DPI of one window (its descendants inherit it unless they have their own).
  void SetDpi(WindowHandle window, std::uint32_t dpi);
  // The host's window moved to a screen of `dpi`: its DPI changes and each
  // editor's window under it hears of it, parents first.
  void MoveToScreenOfDpi(WindowHandle window, std::uint32_t dpi);
  // DPI of windows without one of their own (96 at start).
  void SetSystemDpi(std::uint32_t dpi) { systemDpi = dpi; }
  // false: GetDpiForWindow is missing from the system (DpiForWindow reports 0).
  void SetDpiFunctionAvailable(bool available) { dpiFunctionAvailable = available; }
  // The screen's work area (a large screen at start).
  void SetWorkArea(const Rect& area) { workArea = area; }
  // Makes the next `count` windows of the plug-in fail to be made.
  void FailNextCreates(int count) { failingCreates = count; }
  // Makes the next `count` SetParent calls fail, as Windows refuses one
  // between windows of different DPI awareness.
  void FailNextSetParents(int count) { failingSetParents = count; }

  // How often a drag steps (ms), as a window timer at about sixty a second.
  static constexpr std::uint32_t kMouseDragPeriod = 16;

  // --- inspection ---
  const std::vector<PassedKey>& PassedKeys() const { return passedKeys; } // since Reset
  void ClearPassedKeys() { passedKeys.clear(); }
  std::optional<WindowRecord> Inspect(WindowHandle window) const;
  std::vector<WindowHandle> Children(WindowHandle window) const; // direct, in creation order
  std::size_t WindowCount() const { return windows.size(); }
  // Whether a resize drag of the window steps.
  bool Dragging(WindowHandle window) const;

  // Forgets every window, drag and key and the DPI settings.
  void Reset();

private:
  static constexpr Rect kLargeScreen{0, 0, 7680, 4320};
  struct Window
  {
    WindowRecord record;
    std::uint64_t order = 0;
    bool destroying = false; // Destroy from its own destroyed callback does nothing more
    WindowCallbacks callbacks;
    std::function<void()> dragStep;
    std::optional<SimClock::Key> dragTick;
  };
  WindowHandle Add(Window window);
  bool CreateFails();
  Window* Find(WindowHandle window);
  const Window* Find(WindowHandle window) const;
  void DestroyTree(WindowHandle window);
  void StopDrag(Window& window);

  SimClock& clock;
  std::map<WindowHandle, Window> windows;
  std::uintptr_t nextHandle = 0x10000; // handles are never reused
  std::uint64_t nextOrder = 0;
  std::uint32_t systemDpi = kDefaultDpi;
  bool dpiFunctionAvailable = true;
  Rect workArea = kLargeScreen;
  int failingCreates = 0;
  int failingSetParents = 0;
  std::vector<PassedKey> passedKeys;
};

} // namespace platform::sim
