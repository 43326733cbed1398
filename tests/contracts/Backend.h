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
//     // Runs the UI thread's loop (posted calls, timers, the system's
//     // events) until `done` holds or `limitMs` of the backend's time passed.
//     bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs);
//     // A visible top-level window of the host's own, made as the host
//     // makes its windows (not through the window system), and the host
//     // destroying one of them.
//     platform::WindowHandle HostWindow();
//     void DestroyHostWindow(platform::WindowHandle window);
//     // Writes a small file (its bytes "x" unless given) at a UTF-8 path /
//     // removes a folder and its contents.
//     bool WriteFile(const std::string& path, const std::string& bytes = "x");
//     void RemoveAll(const std::string& path);
//     // Answers the next dialog: OK (or Cancel) pressed after typing
//     // `typed` into the question's edit field.
//     void AnswerNextDialog(bool ok, const std::string& typed);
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

// A test on one backend: its services installed, and every window it made
// destroyed at the end.
template <class Backend>
class ContractTest : public ::testing::Test
{
protected:
  void TearDown() override
  {
    for (auto it = made.rbegin(); it != made.rend(); ++it)
      platform::Windows().Destroy(*it);
  }

  // The editor's window, shown in a new window of the host's, as the plug-in
  // opens it; destroyed at the end of the test.
  platform::WindowHandle MakeEditor(platform::WindowCallbacks callbacks = {})
  {
    const platform::WindowHandle editor =
        platform::Windows().CreateEditorWindow(backend.HostWindow(), 640, 360, nullptr, std::move(callbacks));
    if (editor != nullptr)
    {
      made.push_back(editor);
      platform::Windows().SetVisible(editor, true);
    }
    return editor;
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
