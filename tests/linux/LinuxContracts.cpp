// The platform contracts on Linux: the X11 window system and input on an X
// server under Xvfb, the thread timers on a host's run loop (as Linux hosts
// offer it to the plug-in), the XDG folders in a scratch HOME, the system's
// monotonic clock.

#include "LinuxFixtures.h"
#include "XdndTarget.h"

#include "contracts/DialogContract.h"
#include "contracts/DragDropContract.h"
#include "contracts/FolderContract.h"
#include "contracts/InputContract.h"
#include "contracts/ShellContract.h"
#include "contracts/TimerContract.h"
#include "contracts/WindowSystemContract.h"

#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxDialogs.h"
#include "platform/linux/LinuxFolders.h"
#include "platform/linux/LinuxShell.h"
#include "platform/linux/X11Input.h"
#include "platform/linux/X11WindowSystem.h"
#include "platform/linux/XdndDragDrop.h"
#include "vst3/RunLoopTimers.h"

#include "pluginterfaces/gui/iplugview.h"

#include <xcb/xcb.h>

#include <chrono>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>

namespace
{

using namespace platform;
using namespace Steinberg;

// The SDK's interfaces have no virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A host's run loop: waits on the descriptors registered with it and fires its timers.
class HostRunLoop : public Linux::IRunLoop
{
public:
  virtual ~HostRunLoop() = default;
  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
  {
    handlers.emplace_back(handler, fd);
    return kResultTrue;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
  {
    return std::erase_if(handlers, [&](const auto& entry) { return entry.first == handler; }) != 0 ? kResultTrue
                                                                                                   : kResultFalse;
  }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
  {
    timers[handler] = {ms, Clock::now() + std::chrono::milliseconds(ms)};
    return kResultTrue;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
  {
    return timers.erase(handler) != 0 ? kResultTrue : kResultFalse;
  }
  tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override
  {
    QUERY_INTERFACE(queried, obj, Linux::IRunLoop::iid, Linux::IRunLoop)
    QUERY_INTERFACE(queried, obj, FUnknown::iid, Linux::IRunLoop)
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

  // One pass: waits up to `ms` for a descriptor, serves the ready ones, then
  // fires the timers that are due.
  void Turn(int ms)
  {
    std::vector<pollfd> waits;
    for (const auto& entry : handlers)
      waits.push_back({entry.second, POLLIN, 0});
    ::poll(waits.data(), waits.size(), ms);
    const auto ready = handlers;
    for (std::size_t i = 0; i < waits.size(); ++i)
      if (waits[i].revents != 0)
        ready[i].first->onFDIsSet(ready[i].second);
    const auto now = Clock::now();
    for (auto& [handler, timer] : std::map(timers))
      if (timers.count(handler) != 0 && timer.second <= now)
      {
        timers[handler].second = now + std::chrono::milliseconds(timer.first);
        handler->onTimer();
      }
  }

private:
  using Clock = std::chrono::steady_clock;
  std::vector<std::pair<Linux::IEventHandler*, int>> handlers;
  std::map<Linux::ITimerHandler*, std::pair<Linux::TimerInterval, Clock::time_point>> timers;
};

#pragma GCC diagnostic pop

// The paths of a text/uri-list of file URIs, as a host reads them.
std::vector<std::string> FilePaths(const std::string& uriList)
{
  std::vector<std::string> paths;
  std::istringstream lines(uriList);
  for (std::string line; std::getline(lines, line);)
  {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.rfind("file://", 0) != 0)
      continue;
    std::string path;
    for (std::size_t i = 7; i < line.size(); ++i)
    {
      if (line[i] == '%' && i + 2 < line.size())
      {
        path += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      }
      else
      {
        path += line[i];
      }
    }
    paths.push_back(path);
  }
  return paths;
}

// One X server for the whole program, started on first use.
const std::string& DisplayName()
{
  static linuxtest::VirtualDisplay display;
  return display.name;
}

class LinuxBackend
{
public:
  LinuxBackend()
  {
    EXPECT_FALSE(DisplayName().empty()) << "Xvfb did not start";
    std::filesystem::create_directories(home.path + "/Desktop");
    timers.AdoptRunLoop(&loop);
    timers.AddHolder(); // as an instance of the plug-in does
    timers.WatchDescriptor(windows.EventDescriptor(), [this] { windows.ProcessEvents(); });
    previous = {Install(static_cast<WindowSystem*>(&windows)),     Install(static_cast<InputService*>(&input)),
                Install(static_cast<TimerService*>(&timers)),      Install(static_cast<ClockService*>(&clock)),
                Install(static_cast<FolderService*>(&folders)),    Install(static_cast<DialogService*>(&dialogs)),
                Install(static_cast<DragDropService*>(&dragDrop)), Install(static_cast<ShellService*>(&shell))};
    // The opener: records the address, waits while the test holds it, and
    // records it again when done (never longer than ten seconds).
    programs.Write("xdg-open",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$1\" >> '" +
                       programs.path +
                       "/opened.log'\n"
                       "i=0; while [ -e '" +
                       programs.path +
                       "/hold' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                       "printf '%s\\n' \"$1\" >> '" +
                       programs.path + "/finished.log'\n",
                   true);
    host = xcb_connect(nullptr, nullptr);
  }
  ~LinuxBackend()
  {
    Install(std::get<0>(previous));
    Install(std::get<1>(previous));
    Install(std::get<2>(previous));
    Install(std::get<3>(previous));
    Install(std::get<4>(previous));
    Install(std::get<5>(previous));
    Install(std::get<6>(previous));
    Install(std::get<7>(previous));
    timers.DropHolder();
    xcb_disconnect(host);
  }

  bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done())
    {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return false;
      loop.Turn(static_cast<int>(std::min<std::int64_t>(left.count(), 5)));
    }
    return true;
  }
  // A mapped top-level window of the host's own connection, as a VST3 host
  // hands it to the view.
  WindowHandle HostWindow()
  {
    const xcb_window_t id = xcb_generate_id(host);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(host)).data->root;
    xcb_create_window(host, XCB_COPY_FROM_PARENT, id, root, 10, 10, 1000, 700, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(host, id);
    std::free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr)); // the server has it
    return reinterpret_cast<WindowHandle>(static_cast<std::uintptr_t>(id));
  }
  bool WriteFile(const std::string& path) { return static_cast<bool>(std::ofstream(path) << "x"); }
  void RemoveAll(const std::string& path) { std::filesystem::remove_all(path); }
  // The user's answer, given by a zenity stand-in first on PATH: OK prints
  // the typed text and ends with 0, Cancel ends with 1.
  void AnswerNextDialog(int button, const std::string& typed)
  {
    programs.Write("zenity",
                   button == kIdOk ? "#!/bin/sh\nprintf '%s\\n' '" + typed + "'\nexit 0\n" : "#!/bin/sh\nexit 1\n",
                   true);
  }

  // A host's XDND target on a connection of its own, the pointer over it.
  void OfferDropTarget(bool accept)
  {
    WithdrawDropTarget();
    target = std::make_unique<linuxtest::DropTarget>(accept);
  }
  void WithdrawDropTarget()
  {
    if (target == nullptr)
      return;
    target->Stop();
    for (const std::string& path : FilePaths(target->dropped))
      dropped.push_back(path);
    target.reset();
  }
  std::vector<std::string> DroppedFiles()
  {
    std::vector<std::string> paths = dropped;
    if (target != nullptr && target->ended)
      for (const std::string& path : FilePaths(target->dropped))
        paths.push_back(path);
    return paths;
  }

  bool RunsOpener() { return true; }
  bool HoldsOpener() { return true; }
  std::vector<std::string> OpenedUrls() { return Lines("opened.log"); }
  std::vector<std::string> FinishedUrls() { return Lines("finished.log"); }
  void HoldOpener(bool hold)
  {
    if (hold)
      programs.Write("hold", "");
    else
      std::filesystem::remove(programs.path + "/hold");
  }

private:
  std::vector<std::string> Lines(const std::string& file)
  {
    std::vector<std::string> lines;
    std::istringstream text(programs.Read(file));
    for (std::string line; std::getline(text, line);)
      lines.push_back(line);
    return lines;
  }

  linuxtest::ScopedEnv display{"DISPLAY", DisplayName()};
  linuxtest::ScratchFolder home;
  linuxtest::ScopedEnv homeVariable{"HOME", home.path};
  linuxtest::ScopedEnv configHome{"XDG_CONFIG_HOME", std::nullopt};
  linuxtest::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
  linuxtest::ScopedEnv temp{"TMPDIR", home.path};
  linuxtest::ScratchFolder programs;
  linuxtest::ScopedEnv searchPath{
      "PATH",
      programs.path + ":" + std::string(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin")};
  HostRunLoop loop;
  platform::runloop::RunLoopTimers timers;
  linuxos::X11WindowSystem windows;
  linuxos::X11Input input{windows};
  linuxos::LinuxClock clock;
  linuxos::LinuxFolders folders;
  linuxos::LinuxDialogs dialogs;
  linuxos::XdndDragDrop dragDrop{windows};
  linuxos::LinuxShell shell;
  std::tuple<WindowSystem*, InputService*, TimerService*, ClockService*, FolderService*, DialogService*,
             DragDropService*, ShellService*>
      previous;
  std::unique_ptr<linuxtest::DropTarget> target;
  std::vector<std::string> dropped;
  xcb_connection_t* host = nullptr;
};

} // namespace

namespace contracts
{
INSTANTIATE_TYPED_TEST_SUITE_P(X11, WindowSystemContract, LinuxBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(X11, TimerContract, LinuxBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Xdg, FolderContract, LinuxBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(X11, InputContract, LinuxBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Zenity, DialogContract, LinuxBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Xdnd, DragDropContract, LinuxBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(XdgOpen, ShellContract, LinuxBackend);
} // namespace contracts
