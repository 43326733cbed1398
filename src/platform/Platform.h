#pragma once
// The platform layer: every call the plug-in makes into the operating system
// (windows, timers, input, folders, the shell, dialogs, the UI thread's queue,
// drag-and-drop and the browser engine) goes through one narrow service
// interface here.
//
// To add a service, read the smallest one end to end: UiThread.h/.cpp (the
// interface, its inert backend, its slot), its three backends
// (sim/SimUiThread, win32/Win32UiThread, linux/LinuxUiThread), its contract
// (tests/contracts/UiThreadContract.h) and where each backend is installed
// (win32/Win32Platform.cpp, linux/LinuxPlatform.cpp with the run loop in
// plugin/Vst3Module.cpp, sim/Simulation.cpp). Then write, in the same shape:
//   - one header `src/platform/<Name>.h` in namespace `platform` holding an
//     abstract class whose operations say what the plug-in wants ("ask the
//     user for a line of text", "run this on the UI thread"), in UTF-8 and
//     plain types. No Windows or Linux type, message number, style, window
//     class, procedure or dialog template in the header: Windows' shapes live
//     in the Win32 backend, which does there in Windows' terms what the
//     plug-in needs;
//   - next to it an accessor that returns the backend installed for the
//     process, and an `Install` overload that swaps it:
//         UiThreadService& UiThread();
//         UiThreadService* Install(UiThreadService* backend); // returns the previous one
//     Installing nullptr brings back the inert backend, whose every call fails
//     (null handle, false, 0, empty text, no answer), so a missing backend is
//     a failure result and never a crash;
//   - the .cpp holds the inert backend and a `ServiceSlot<...>` (below);
//   - backends: `src/platform/sim/Sim<Name>.h/.cpp` (namespace platform::sim,
//     a small fake driven by tests, joined into sim::Simulation where every
//     test needs it), `src/platform/win32/` (namespace platform::win32, the
//     real calls) and `src/platform/linux/` (namespace platform::linuxos: X11,
//     XDG and the desktop's programs for the Linux bundle), each implementing
//     the intent natively;
//   - a contract suite in tests/contracts, instantiated on all three backends
//     in tests/platform/SimContracts.cpp, tests/win32/Win32Contracts.cpp and
//     tests/linux/LinuxContracts.cpp.
// Code that calls a service never knows which backend runs: each module
// installs its system's backends at load, tests install the simulation,
// and each service can be replaced on its own.
//
// What is left of Windows' shapes outside the Win32 backend, on purpose:
// keys are named by their virtual-key codes (the Windows ones), the codes
// the VST3 key translation turns the host's keys into, and
// InputService::KeyForCharacter answers as VkKeyScanExA does (key code and
// shift state), the value that translation hands on for a typed character. BrowserEngine.h keeps the browser's creation
// sequence, its events and their arguments as objects: the engine's
// contract is written on them, and the Chromium and simulated engines
// follow them natively.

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
