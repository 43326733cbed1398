// The platform contracts on Linux: the X11 window system and input on an X
// server under Xvfb, the thread timers on a host's run loop (as Linux hosts
// offer it to the plug-in), the XDG folders in a scratch HOME, the system's
// monotonic clock.

#include "HostRunLoop.h"
#include "LinuxFixtures.h"
#include "XdndTarget.h"

#include "contracts/DialogContract.h"
#include "contracts/DragDropContract.h"
#include "contracts/FolderContract.h"
#include "contracts/InputContract.h"
#include "contracts/ShellContract.h"
#include "contracts/TimerContract.h"
#include "contracts/UiThreadContract.h"
#include "contracts/WindowSystemContract.h"

#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxDialogs.h"
#include "platform/linux/LinuxFolders.h"
#include "platform/linux/LinuxShell.h"
#include "platform/linux/LinuxUiThread.h"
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
    timers.WatchDescriptor(uiThread.Descriptor(), [this] { uiThread.RunPosted(); });
    previousUiThread = Install(static_cast<UiThreadService*>(&uiThread));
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
    Install(previousUiThread);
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
  void DestroyHostWindow(WindowHandle window)
  {
    xcb_destroy_window(host, static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(window)));
    std::free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr)); // the server has done it
  }
  bool WriteFile(const std::string& path, const std::string& bytes = "x")
  {
    return static_cast<bool>(std::ofstream(path, std::ios::binary) << bytes);
  }
  void RemoveAll(const std::string& path) { std::filesystem::remove_all(path); }
  // The user's answer, given by a zenity stand-in first on PATH: OK prints
  // the typed text and ends with 0, Cancel ends with 1.
  void AnswerNextDialog(bool ok, const std::string& typed)
  {
    programs.Write("zenity", ok ? "#!/bin/sh\nprintf '%s\\n' '" + typed + "'\nexit 0\n" : "#!/bin/sh\nexit 1\n", true);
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
  linuxtest::HostRunLoop loop;
  platform::runloop::RunLoopTimers timers;
  linuxos::X11WindowSystem windows;
  linuxos::X11Input input{windows};
  linuxos::LinuxClock clock;
  linuxos::LinuxFolders folders;
  linuxos::LinuxDialogs dialogs;
  linuxos::LinuxUiThread uiThread;
  UiThreadService* previousUiThread = nullptr;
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
INSTANTIATE_TYPED_TEST_SUITE_P(X11, UiThreadContract, LinuxBackend);
} // namespace contracts
