#pragma once
// The platform layer: every call the plug-in makes into the operating system
// (windows, timers, input, folders, the shell, dialogs, drag-and-drop and the
// browser engine) goes through one narrow service interface here.
//
// How a service is written (copy this for a new one):
//   - one header `src/platform/<Name>Service.h` (or `WindowSystem.h`) in
//     namespace `platform` holding an abstract class with pure virtual
//     operations shaped after the Windows calls they stand for, in UTF-8 and
//     plain types (no Windows or Linux type in the header);
//   - next to it an accessor that returns the backend installed for the
//     process, and an `Install` overload that swaps it:
//         FolderService& Folders();
//         FolderService* Install(FolderService* backend); // returns the previous one
//     Installing nullptr brings back the inert backend, whose every call fails
//     (null handle, false, 0, empty text), so a missing backend is a failure
//     result and never a crash;
//   - the .cpp holds the inert backend and a `ServiceSlot<...>` (below);
//   - backends: `src/platform/sim/Sim<Name>.h/.cpp` (namespace platform::sim,
//     driven by tests, joined into sim::Simulation) and `src/platform/win32/`
//     (namespace platform::win32, a thin pass-through to the real calls),
//     and `src/platform/linux/` (namespace platform::linuxos: X11, XDG and
//     the desktop's programs for the Linux bundle).
// Code that calls a service never knows which backend runs: each module
// installs its system's backends at load, tests install the simulation,
// and each service can be replaced on its own.
//
// Numeric values (messages, styles, flags, virtual keys) are the Windows ones,
// so a Win32 backend passes them through untouched.

#include <atomic>
#include <cstdint>

namespace platform
{

// Opaque window handle, pointer-sized; the Win32 backend maps it 1:1 to HWND.
// A null handle means "no window".
struct WindowHandleTag;
using WindowHandle = WindowHandleTag*;

// Opaque module (instance) handle, 1:1 with HINSTANCE. Null means "the backend
// picks the host executable's own module".
struct ModuleHandleTag;
using ModuleHandle = ModuleHandleTag*;

// Message parameters and results, pointer-sized like WPARAM, LPARAM, LRESULT.
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

struct Point
{
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect
{
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The installed backend of one service. Installation normally happens once
// at start-up, but tests swap backends between cases, so the pointer is atomic.
template <class Service>
class ServiceSlot
{
public:
  Service& Current(Service& inert) const
  {
    Service* backend = installed.load(std::memory_order_acquire);
    return backend != nullptr ? *backend : inert;
  }
  Service* Install(Service* backend) { return installed.exchange(backend, std::memory_order_acq_rel); }

private:
  std::atomic<Service*> installed{nullptr};
};

} // namespace platform
