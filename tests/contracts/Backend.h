#pragma once
// The contracts: one set of tests per platform service, written once and run
// on every backend (the simulation, Win32 under Wine, X11/XDG under Xvfb), so
// that what the simulation lets the plug-in's tests rely on is what the real
// systems do.
//
// Each backend's test program supplies one type, `Backend`, and instantiates
// the suites with it:
//
//   struct Backend
//   {
//     Backend();  // installs the backend's services for one test, with the
//     ~Backend(); // real environment they need (display, folders), and removes them
//     // Runs the thread's message loop (posted messages, window and thread
//     // timers) until `done` holds or `limitMs` of the backend's time passed.
//     bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs);
//     // A visible top-level window of the host's own (not of our classes).
//     platform::WindowHandle HostWindow();
//     // Writes a small file (its bytes "x" unless given) at a UTF-8 path /
//     // removes a folder and its contents.
//     bool WriteFile(const std::string& path, const std::string& bytes = "x");
//     void RemoveAll(const std::string& path);
//     // Answers the next dialog: the button the user presses, after typing
//     // `typed` into the prompt's edit field.
//     void AnswerNextDialog(int button, const std::string& typed);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Sim, WindowSystemContract, Backend);

#include "platform/WindowSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace contracts
{

// One message that reached a window procedure of the contracts.
struct Received
{
  platform::WindowHandle window = nullptr;
  std::uint32_t message = 0;
  platform::WParam wParam = 0;
  platform::LParam lParam = 0;
  friend bool operator==(const Received&, const Received&) = default;
};

// What the contracts' window procedure saw (WM_DESTROY, WM_TIMER and the
// application's messages; the systems' own traffic goes to DefaultProc), and
// an optional extra behaviour per message.
inline std::vector<Received> received;
inline std::function<void(platform::WindowHandle, std::uint32_t, platform::WParam)> onMessage;
// What the procedure answers to an application message.
constexpr platform::LResult kAppAnswer = 0x4C;

inline platform::LResult RecordingProc(platform::WindowHandle window, std::uint32_t message, platform::WParam wParam,
                                       platform::LParam lParam)
{
  const bool recorded = message == platform::kWmDestroy || message == platform::kWmTimer || message >= platform::kWmApp;
  if (!recorded)
    return platform::Windows().DefaultProc(window, message, wParam, lParam);
  received.push_back(Received{window, message, wParam, lParam});
  if (onMessage)
    onMessage(window, message, wParam);
  return message >= platform::kWmApp ? kAppAnswer : 0;
}

inline std::size_t CountOf(std::uint32_t message)
{
  std::size_t count = 0;
  for (const Received& r : received)
    count += r.message == message ? 1 : 0;
  return count;
}

// A test on one backend: its services installed, the contracts' class
// registered, and every window it made destroyed at the end.
template <class Backend>
class ContractTest : public ::testing::Test
{
protected:
  static constexpr const char* kClass = "LnContractWindow";

  void SetUp() override
  {
    received.clear();
    onMessage = nullptr;
    platform::WindowClass windowClass(kClass, &RecordingProc);
    windowClass.arrowCursor = true;
    windowClass.background = platform::Rgb{241, 238, 230};
    platform::Windows().RegisterWindowClass(windowClass); // registered once for the process on a real system
  }
  void TearDown() override
  {
    onMessage = nullptr;
    for (auto it = made.rbegin(); it != made.rend(); ++it)
      platform::Windows().Destroy(*it);
  }

  platform::WindowHandle Make(std::uint32_t style, platform::WindowHandle parent = nullptr,
                              const char* className = kClass)
  {
    platform::WindowSpec spec;
    spec.className = className;
    spec.title = "Lyranexus t\xC3\xA9st";
    spec.style = style;
    spec.x = 10;
    spec.y = 20;
    spec.width = 300;
    spec.height = 200;
    spec.parent = parent;
    const platform::WindowHandle window = platform::Windows().Create(spec);
    if (window != nullptr)
      made.push_back(window);
    return window;
  }
  // A visible child of our class in a visible host window, as the editor is.
  platform::WindowHandle MakeEditor()
  {
    return Make(platform::kWsChild | platform::kWsVisible | platform::kWsClipChildren, backend.HostWindow());
  }
  bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs = 5000)
  {
    return backend.RunUntil(done, limitMs);
  }
  void RunFor(std::uint32_t ms)
  {
    backend.RunUntil([] { return false; }, ms);
  }

  Backend backend;
  std::vector<platform::WindowHandle> made;
};

} // namespace contracts
