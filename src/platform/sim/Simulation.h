#pragma once
// The whole simulated platform for one test: construct it (a fixture member)
// and every simulated service is installed; destroy it and the previous
// backends come back and its private folder tree is removed.
//
//   platform::sim::Simulation sim;
//   ... code under test posts, sets timers, creates windows ...
//   sim.Pump();          // the calls posted to the UI thread run
//   sim.Advance(1000);   // one virtual second of timers (and of resize drags)
//   sim.RunFor(1000);    // the same with a loop: pumps before each timer and at the end

#include "platform/sim/SimClock.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimInput.h"
#include "platform/sim/SimShell.h"
#include "platform/sim/SimTimers.h"
#include "platform/sim/SimUiThread.h"
#include "platform/sim/SimWindowSystem.h"

#include <string>

namespace platform::sim
{

class Simulation
{
public:
  Simulation();
  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  SimClock clock;
  SimWindowSystem windows{clock};
  SimTimers timers{clock};
  SimInput input{windows};
  SimFolders folders;
  SimShell shell;
  SimUiThread uiThread;

  // Until no posted call waits; the number run.
  std::size_t Pump();
  void Advance(std::uint64_t ms) { clock.Advance(ms); }
  void RunFor(std::uint64_t ms);

  // Back to the state right after construction (the folder tree is emptied
  // and made again).
  void Reset();

  // The private folder tree: <root>/AppData, <root>/Desktop, <root>/Temp/.
  const std::string& Root() const { return root; }

private:
  void MakeFolders();

  std::string root;
  WindowSystem* previousWindows = nullptr;
  TimerService* previousTimers = nullptr;
  ClockService* previousClock = nullptr;
  InputService* previousInput = nullptr;
  FolderService* previousFolders = nullptr;
  ShellService* previousShell = nullptr;
  UiThreadService* previousUiThread = nullptr;
};

} // namespace platform::sim
