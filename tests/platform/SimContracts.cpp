// The platform contracts on the simulation: the clock is virtual, the loop
// pumps posted messages and advances it millisecond by millisecond, and the
// folders are the simulation's private tree. The browser engine's runtime
// and page are the test's: one step of theirs at each turn of the loop.

#include "contracts/BrowserEngineContract.h"
#include "contracts/DialogContract.h"
#include "contracts/DragDropContract.h"
#include "contracts/FolderContract.h"
#include "contracts/InputContract.h"
#include "contracts/ShellContract.h"
#include "contracts/TimerContract.h"
#include "contracts/UiThreadContract.h"
#include "contracts/WindowSystemContract.h"

#include "platform/sim/SimBrowserEngine.h"
#include "platform/sim/SimDialogs.h"
#include "platform/sim/SimDragDrop.h"
#include "platform/sim/Simulation.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

namespace
{

using namespace platform;

// Gives the contract suites one simulation plus its dialogs and its drag and drop. Declaration
// order matters: dragDrop is built from sim.input, so sim has to be constructed before it and
// destroyed after it.
class SimBackend
{
public:
  // The body runs after the member initializers, so dialogs already exists when it is installed
  // and the saved service is not overwritten by the nullptr default of previousDialogs.
  SimBackend() { previousDialogs = Install(static_cast<DialogService*>(&dialogs)); }
  // Members are destroyed after this body, so the earlier service is back in place while dialogs
  // is still alive.
  ~SimBackend() { Install(previousDialogs); }

  // Pumps and asks before the first advance, so a condition that already holds costs no virtual
  // time and a limit of 0 still gets one pump. With a limit of 3 the condition is asked at 0, 1, 2
  // and 3 ms, with three advances between.
  bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs)
  {
    for (std::uint32_t elapsed = 0;; ++elapsed)
    {
      sim.Pump();
      if (done())
        return true;
      // Tested after done(), so a condition that comes true exactly at the limit still counts as
      // met.
      if (elapsed >= limitMs)
        return false;
      // Steps of one millisecond let calls posted by a timer be pumped before the timers of the
      // next millisecond.
      sim.Advance(1);
    }
  }
  WindowHandle HostWindow() { return sim.windows.CreateHostWindow(1000, 700); }
  void DestroyHostWindow(WindowHandle window) { sim.windows.Destroy(window); }
  bool WriteFile(const std::string& path, const std::string& bytes = "x")
  {
    // A failed open leaves the stream in error, so nothing is written and the result is false.
    return static_cast<bool>(std::ofstream(path, std::ios::binary) << bytes);
  }
  void RemoveAll(const std::string& path) { std::filesystem::remove_all(path); }
  // Sets an answer for both kinds of dialog, because the caller does not say which comes next.
  // With ok false the question gets nullopt and typed is ignored; with ok true an empty typed is
  // still an answer.
  void AnswerNextDialog(bool ok, const std::string& typed)
  {
    dialogs.AnswerMessageBoxes({ok});
    dialogs.AnswerQuestions({ok ? std::optional<std::string>(typed) : std::nullopt});
  }

  // The host's arrangement under the pointer, taking files or not.
  void OfferDropTarget(bool accept)
  {
    // The answer is set before the pointer arrives, so the target is not entered with the previous
    // one.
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
  // Holding hides the whole list, not single addresses: after two openings while held this is
  // empty, and once released it returns both.
  std::vector<std::string> FinishedUrls() { return openerHeld ? std::vector<std::string>{} : sim.shell.Opened(); }

  sim::Simulation sim;
  sim::SimDialogs dialogs;
  sim::SimDragDrop dragDrop{sim.input};
  bool openerHeld = false;
  DialogService* previousDialogs = nullptr;
};

// The simulated engine; at each turn the runtime completes what is pending
// (creations, the pages asked for) and the page takes one step.
class SimEngine
{
public:
  static constexpr bool kRunsScripts = false;
  // Removes the folder only if Folder() made one. The error_code overload reports a failed removal
  // without throwing out of the destructor.
  ~SimEngine()
  {
    std::error_code error;
    if (!folder.empty())
      std::filesystem::remove_all(folder, error);
  }

  std::string Missing() { return {}; }
  BrowserEngine& Get() { return engine; }
  // Completes the environment, then the controllers, then their pages, and only then runs a step,
  // so a step meets the engine after this turn's completions. One step per turn means three queued
  // steps need three turns.
  void Turn()
  {
    engine.CompleteEnvironment(!broken);
    engine.CompleteController();
    // A controller without a core has no pages to load and is skipped.
    for (const auto& controller : engine.Controllers())
      if (controller->core)
        controller->core->LoadPages();
    if (!steps.empty())
    {
      // The step leaves the queue before it runs, so it may queue further steps at the back and is
      // not run twice.
      const std::function<void()> step = std::move(steps.front());
      steps.pop_front();
      step();
    }
  }
  void RemoveRuntime() { engine.SetRuntimeInstalled(false); }
  // Takes effect at the next Turn(), and nothing here sets it back.
  void BreakRuntime() { broken = true; }
  std::string Folder()
  {
    // Made on first use and kept, so later calls return the same path. The random numbers in the
    // name keep test runs side by side apart.
    if (folder.empty())
    {
      folder = (std::filesystem::temp_directory_path() /
                ("ln-sim-browser-" + std::to_string(std::random_device{}()) + std::to_string(std::random_device{}())))
                   .string();
      std::filesystem::create_directories(folder);
    }
    return folder;
  }

  void PostMessages(const contracts::BrowserPage& page, const std::vector<std::string>& json)
  {
    // The step runs in a later turn, so it copies the messages but keeps only the address of the
    // core, which must still exist by then.
    steps.push_back([core = &Core(page), json] {
      for (const std::string& message : json)
        core->PostWebMessage(message);
    });
  }
  void Navigate(const contracts::BrowserPage& page, const std::string& url)
  {
    steps.push_back([core = &Core(page), url] {
      // A navigation that is refused at the start is not completed.
      if (core->StartNavigation(url))
        core->CompleteNavigation(true);
    });
  }
  void OpenWindow(const contracts::BrowserPage& page, const std::string& url, bool userGesture)
  {
    steps.push_back([core = &Core(page), url, userGesture] { core->RequestNewWindow(url, userGesture); });
  }
  std::function<std::optional<std::string>()> OpenDialog(const contracts::BrowserPage& page, int kind,
                                                         const std::string& message, const std::string& defaultText)
  {
    // The outer pointer is a slot shared by the queued step, which fills it, and the returned
    // function, which reads it. Until the step has run the slot is empty and the reader gives
    // nullopt.
    auto opened = std::make_shared<std::shared_ptr<sim::SimScriptDialog>>();
    steps.push_back([core = &Core(page), opened, kind, message, defaultText] {
      *opened = core->OpenScriptDialog(kind, message, defaultText);
    });
    return [opened]() -> std::optional<std::string> { return *opened ? (*opened)->Returned() : std::nullopt; };
  }
  void Download(const contracts::BrowserPage& page, const std::string& fileName, const std::string& content)
  {
    auto started = std::make_shared<std::shared_ptr<sim::SimDownload>>();
    // Calling Folder() here creates the base folder at once, before the first of the three steps
    // runs.
    const std::string proposed = Folder() + "/Downloads/" + fileName;
    // Start, reception and finish are separate steps, so a test can look at the download between
    // turns. The slot in started hands the download from the first step to the other two.
    steps.push_back([core = &Core(page), started, proposed, size = std::int64_t(content.size())] {
      *started = core->StartDownload("application/octet-stream", proposed, size);
    });
    steps.push_back([started, content] {
      (*started)->content = content;
      (*started)->Receive(std::int64_t(content.size()));
    });
    steps.push_back([started] { (*started)->Finish(); });
  }

private:
  static sim::SimBrowserCore& Core(const contracts::BrowserPage& page)
  {
    // The cast is unchecked: the page must come from the simulated engine.
    return static_cast<sim::SimBrowserCore&>(page.core);
  }

  sim::SimBrowserEngine engine;
  bool broken = false;
  // Run first in, first out, so the page acts in the order the test asked.
  std::deque<std::function<void()>> steps;
  std::string folder;
};

} // namespace

namespace contracts
{
// Googletest wants a typed suite instantiated in the namespace that declares it, hence contracts.
// The type given must offer the members its suite calls.
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, BrowserRuntimeContract, SimEngine);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, BrowserEngineContract, SimEngine);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, WindowSystemContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, TimerContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, FolderContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, InputContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, DialogContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, DragDropContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, ShellContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, UiThreadContract, SimBackend);
} // namespace contracts
