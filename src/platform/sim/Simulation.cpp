/*
 * Builds a private folder tree and swaps every platform service for its simulated one, keeping the
 * previous ones for the destructor to put back. Virtual time moves in RunFor, which alternates
 * between firing one timer and draining the posted calls, much as a real message loop would.
 */
#include "platform/sim/Simulation.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform::sim
{

Simulation::Simulation()
{
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "lyranexus-sim-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy of the
  // pattern.
  buffer.push_back('\0');
  if (!error && ::mkdtemp(buffer.data()) != nullptr)
    root = buffer.data();
  MakeFolders();

  // The cast to the interface picks the matching Install, which hands back the service it
  // replaces.
  previousWindows = Install(static_cast<WindowSystem*>(&windows));
  previousTimers = Install(static_cast<TimerService*>(&timers));
  previousClock = Install(static_cast<ClockService*>(&clock));
  previousInput = Install(static_cast<InputService*>(&input));
  previousFolders = Install(static_cast<FolderService*>(&folders));
  previousShell = Install(static_cast<ShellService*>(&shell));
  previousUiThread = Install(static_cast<UiThreadService*>(&uiThread));
}

Simulation::~Simulation()
{
  Install(previousUiThread);
  Install(previousShell);
  Install(previousFolders);
  Install(previousInput);
  Install(previousClock);
  Install(previousTimers);
  Install(previousWindows);
  if (!root.empty())
  {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(root), error);
  }
}

void Simulation::MakeFolders()
{
  if (root.empty())
  {
    // No private tree could be made: every folder is unobtainable.
    folders.SetAppDataFolder({});
    folders.SetDesktopFolder({});
    folders.SetTempFolder({});
    return;
  }
  std::error_code error;
  const std::filesystem::path base(root);
  std::filesystem::create_directories(base / "AppData", error);
  std::filesystem::create_directories(base / "Desktop", error);
  std::filesystem::create_directories(base / "Temp", error);
  folders.SetAppDataFolder((base / "AppData").string());
  folders.SetDesktopFolder((base / "Desktop").string());
  folders.SetTempFolder((base / "Temp").string() + "/");
}

std::size_t Simulation::Pump()
{
  return uiThread.RunPosted();
}

void Simulation::RunFor(std::uint64_t ms)
{
  const std::uint64_t target = clock.TickCount() + ms;
  // Calls already waiting run before any timer, and may set timers that fall due within this span.
  Pump();
  while (clock.FireNext(target))
    Pump();
  // The last timer may have fired before the target; this covers the rest, so RunFor(1000) ends
  // 1000 ms on even if nothing was due.
  clock.SetTo(target);
}

void Simulation::Reset()
{
  // The windows go before the clock because their reset cancels drag ticks in it.
  windows.Reset();
  timers.Reset();
  input.Reset();
  shell.Reset();
  uiThread.Reset();
  clock.Reset();
  if (!root.empty())
  {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root), error))
      std::filesystem::remove_all(entry.path(), error);
  }
  MakeFolders();
}

} // namespace platform::sim
