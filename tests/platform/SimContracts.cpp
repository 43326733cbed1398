// The platform contracts on the simulation: the clock is virtual, the loop
// pumps posted messages and advances it millisecond by millisecond, and the
// folders are the simulation's private tree.

#include "contracts/DialogContract.h"
#include "contracts/DragDropContract.h"
#include "contracts/FolderContract.h"
#include "contracts/InputContract.h"
#include "contracts/ShellContract.h"
#include "contracts/TimerContract.h"
#include "contracts/WindowSystemContract.h"

#include "platform/sim/SimDialogs.h"
#include "platform/sim/SimDragDrop.h"
#include "platform/sim/Simulation.h"

#include <filesystem>
#include <fstream>

namespace
{

using namespace platform;

// Adapts the simulation to the operations the contract suites call on a backend, so the same tests
// can run on different platforms.
class SimBackend
{
public:
  SimBackend()
  {
    WindowClass frame("LnSimHostFrame", [](WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
      return Windows().DefaultProc(window, message, wParam, lParam);
    });
    sim.windows.RegisterWindowClass(frame);
    previousDialogs = Install(static_cast<DialogService*>(&dialogs));
  }
  // The body of a destructor runs before the members are destroyed, so the previous service is
  // back while `dialogs` still exists.
  ~SimBackend() { Install(previousDialogs); }

  bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs)
  {
    // Pumps and tests before time moves, so a limit of 0 still gives one attempt. With a limit of
    // 2 the condition is tested at 0, 1 and 2 ms, and the clock advances twice.
    for (std::uint32_t elapsed = 0;; ++elapsed)
    {
      sim.Pump();
      if (done())
        return true;
      if (elapsed >= limitMs)
        return false;
      sim.Advance(1);
    }
  }
  WindowHandle HostWindow()
  {
    WindowSpec spec;
    spec.className = "LnSimHostFrame";
    spec.style = kWsPopup | kWsVisible;
    spec.width = 1000;
    spec.height = 700;
    return sim.windows.Create(spec);
  }
  // A file that cannot be opened leaves the stream in a failed state, which the cast turns into
  // false.
  bool WriteFile(const std::string& path) { return static_cast<bool>(std::ofstream(path) << "x"); }
  void RemoveAll(const std::string& path) { std::filesystem::remove_all(path); }
  void AnswerNextDialog(int button, const std::string& typed)
  {
    // The caller does not say which kind of dialog comes next, so the answer is prepared for both;
    // only the template dialog takes the typed text.
    dialogs.AnswerMessageBoxes({button});
    dialogs.AnswerDialogs({sim::DialogAnswer{{{contracts::kPromptValueId, typed}}, button}});
  }

  // The host's arrangement under the pointer, taking files or not.
  void OfferDropTarget(bool accept)
  {
    dragDrop.TargetAccepts(accept);
    dragDrop.PointerOverTarget(true);
  }
  void WithdrawDropTarget() { dragDrop.PointerOverTarget(false); }
  std::vector<std::string> DroppedFiles() { return dragDrop.Target().droppedPaths; }

  // The simulated opener runs nothing; an address it holds is not finished.
  bool RunsOpener() { return true; }
  bool HoldsOpener() { return true; }
  std::vector<std::string> OpenedUrls() { return sim.shell.Opened(); }
  void HoldOpener(bool hold) { openerHeld = hold; }
  // Holding changes only this view: addresses opened meanwhile appear in OpenedUrls at once, and
  // here when the hold ends.
  std::vector<std::string> FinishedUrls() { return openerHeld ? std::vector<std::string>{} : sim.shell.Opened(); }

  sim::Simulation sim;
  sim::SimDialogs dialogs;
  // Uses `sim.input`, so it must stay declared after `sim`, as members are initialised in order of
  // declaration.
  sim::SimDragDrop dragDrop{sim.input};
  bool openerHeld = false;
  DialogService* previousDialogs = nullptr;
};

} // namespace

namespace contracts
{
// These lines must stand in the namespace of the suites, because the macro refers to names the
// suites defined there.
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, WindowSystemContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, TimerContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, FolderContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, InputContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, DialogContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, DragDropContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, ShellContract, SimBackend);
} // namespace contracts
