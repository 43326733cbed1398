// The host side of bench/editor-cost/measure: opens N editors' browsers in
// one process as the plug-in does (one top-level X11 window per instance,
// each with its controller's page embedded in it), reports when all are
// shown (each page loaded, and drawn in its window: its colour on the
// screen), and the browser's process group, waits for a line on stdin (the
// script measures meanwhile), then releases them and reports how long the
// release took and when the browser had ended.
//
//   lyranexus-editor-cost <count> <user-data-folder>
//   lyranexus-editor-cost --alone <profile-folder> [count]
//       Chromium by itself: one --app window, and count - 1 more asked of
//       it by second starts as soon as it holds its profile.
//
// The windows lie side by side on the screen (two by two), so that each
// one's pixels can be read.

#include "platform/linux/ChildProcess.h"
#include "platform/linux/ChromiumBrowserEngine.h"
#include "platform/linux/ChromiumController.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr const char* kPage = "<!doctype html><title>editor</title><body style='background:#e63946'><h1>Editor</h1>";
constexpr std::uint32_t kPageColour = 0xE63946;
constexpr int kWidth = 900;
constexpr int kHeight = 500;

// Where the i-th window lies: two by two on a 1920x1080 screen.
int LeftOf(int i)
{
  return (i % 2) * 960;
}
int TopOf(int i)
{
  return (i / 2 % 2) * 540;
}

// Whether the window's middle shows the page's colour on the screen.
bool ShowsThePage(xcb_connection_t* connection, xcb_window_t window)
{
  auto* image = xcb_get_image_reply(
      connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, kWidth / 2, kHeight / 2, 1, 1, ~0u),
      nullptr);
  bool shown = false;
  if (image != nullptr && xcb_get_image_data_length(image) >= 4)
  {
    const std::uint8_t* pixel = xcb_get_image_data(image); // 24-bit depth: blue first
    shown = (std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0]) == kPageColour;
  }
  free(image);
  return shown;
}

double MsSince(Clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits up to timeoutMs and reads nothing, so the input stays pending. The end of stdin also
// counts, because poll reports a hang-up as an event: a script that exits ends the wait too. A
// poll error gives false.
bool StdinHasLine(int timeoutMs)
{
  pollfd wait{STDIN_FILENO, POLLIN, 0};
  return ::poll(&wait, 1, timeoutMs) > 0;
}

xcb_window_t HostWindow(xcb_connection_t* connection, xcb_window_t root, int index)
{
  const xcb_window_t id = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, root, std::int16_t(LeftOf(index)), std::int16_t(TopOf(index)),
                    kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(connection, id);
  xcb_flush(connection);
  return id;
}

// The viewable top-level windows of the class (Chromium by itself).
std::vector<xcb_window_t> WindowsOfClass(xcb_connection_t* connection, xcb_window_t root, const std::string& className)
{
  std::vector<xcb_window_t> found;
  auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
  if (tree == nullptr)
    return found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
  {
    auto* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (property != nullptr)
    {
      const std::string both(static_cast<const char*>(xcb_get_property_value(property)),
                             std::size_t(xcb_get_property_value_length(property)));
      auto* attributes =
          xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
      if (both.find(className) != std::string::npos && attributes != nullptr &&
          attributes->map_state == XCB_MAP_STATE_VIEWABLE)
        found.push_back(children[i]);
      free(attributes);
      free(property);
    }
  }
  free(tree);
  return found;
}

// Whether the browser started with `profile` holds it and takes second
// starts (its lock, socket and cookie are linked into the profile).
bool HoldsProfile(const std::string& profile)
{
  char target[256];
  return ::readlink((profile + "/SingletonCookie").c_str(), target, sizeof target) > 0;
}

pid_t SpawnQuiet(const std::vector<std::string>& args)
{
  // Its own output stays out of the report.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const pid_t child =
      platform::linuxos::Spawn(args, {.fileActions = &quiet, .searchPath = false, .ownProcessGroup = true});
  posix_spawn_file_actions_destroy(&quiet);
  return child;
}

int Alone(xcb_connection_t* connection, xcb_window_t root, const std::string& profile, int count)
{
  const std::string className = "LyranexusCostAlone";
  // The switches the plug-in starts its browser with, but no DevTools pipe.
  std::vector<std::string> args{"/usr/lib/chromium/chromium",
                                "--user-data-dir=" + profile,
                                "--no-first-run",
                                "--no-default-browser-check",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--password-store=basic",
                                "--ozone-platform=x11",
                                "--class=" + className,
                                "--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight)};
  if (::geteuid() == 0)
    args.insert(args.end(), {"--no-sandbox", "--test-type"});
  std::vector<std::string> again(args.begin(), args.begin() + 2);
  if (::geteuid() == 0)
    again.insert(again.end(), {"--no-sandbox", "--test-type"});
  // The page as a data: address ('#' would begin its fragment).
  std::string page;
  for (const char c : std::string(kPage))
    page += c == '#' ? std::string("%23") : std::string(1, c);
  args.push_back("--app=data:text/html," + page);
  const Clock::time_point start = Clock::now();
  const pid_t child = SpawnQuiet(args);
  if (child < 0)
    return 1;
  std::vector<pid_t> requests;
  std::vector<xcb_window_t> placed;
  double mappedMs = 0;
  for (;;)
  {
    if (MsSince(start) > 30000)
      return 1;
    // The further windows are asked for as soon as the browser takes them.
    if (requests.size() + 1 < std::size_t(count) && HoldsProfile(profile))
      for (int i = 1; i < count; ++i)
      {
        std::vector<std::string> request = again;
        request.push_back("--app=data:text/html," + page + "<!--" + std::to_string(i) + "-->");
        requests.push_back(SpawnQuiet(request));
      }
    // Each window that comes gets its place beside the others.
    for (const xcb_window_t window : WindowsOfClass(connection, root, className))
      if (std::find(placed.begin(), placed.end(), window) == placed.end())
      {
        const std::uint32_t where[] = {std::uint32_t(LeftOf(int(placed.size()))),
                                       std::uint32_t(TopOf(int(placed.size()))), kWidth, kHeight};
        xcb_configure_window(
            connection, window,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, where);
        xcb_flush(connection);
        placed.push_back(window);
        if (placed.size() == std::size_t(count))
          mappedMs = MsSince(start);
      }
    if (placed.size() == std::size_t(count) && std::all_of(placed.begin(), placed.end(), [&](xcb_window_t window) {
          return ShowsThePage(connection, window);
        }))
      break;
    ::usleep(2000);
  }
  std::cout << "mapped_ms " << mappedMs << "\nshown_ms " << MsSince(start) << "\ngroup " << child << "\nready"
            << std::endl;
  while (!StdinHasLine(100))
  {
  }
  ::kill(-child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::kill(-child, SIGKILL);
  for (const pid_t request : requests)
  {
    ::kill(-request, SIGKILL);
    ::waitpid(request, &status, 0);
  }
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3 && !(argc == 4 && std::string(argv[1]) == "--alone"))
  {
    std::cerr << "usage: lyranexus-editor-cost <count> <folder> | --alone <folder> [count]\n";
    return 2;
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0)
  {
    std::cerr << "no X display\n";
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  if (std::string(argv[1]) == "--alone")
    return Alone(connection, root, argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 1);

  const int count = std::atoi(argv[1]);
  const std::string folder = argv[2];
  std::vector<xcb_window_t> frames;
  for (int i = 0; i < count; ++i)
    frames.push_back(HostWindow(connection, root, i));

  platform::chromium::LaunchOptions options;
  options.embedded = true;
  auto engine = std::make_unique<platform::chromium::ChromiumBrowserEngine>(options);
  std::vector<std::shared_ptr<platform::BrowserEnvironment>> environments{std::size_t(count)};
  std::vector<std::shared_ptr<platform::chromium::ChromiumController>> controllers{std::size_t(count)};
  std::vector<bool> loaded(std::size_t(count), false);
  int failed = 0;

  // Every instance asks as the plug-in's does: an environment for the
  // folder, then a controller in its own window, then its page.
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i)
  {
    const auto index = std::size_t(i);
    const auto parent = reinterpret_cast<platform::WindowHandle>(static_cast<std::uintptr_t>(frames[index]));
    engine->CreateEnvironment(folder, {}, [&, index, parent](std::shared_ptr<platform::BrowserEnvironment> made) {
      environments[index] = made;
      if (!made || !made->CreateController(parent, [&, index](std::shared_ptr<platform::BrowserController> c) {
            if (!c)
            {
              ++failed;
              return;
            }
            controllers[index] = std::static_pointer_cast<platform::chromium::ChromiumController>(c);
            auto core = c->CoreWebView();
            core->AddNavigationCompleted([&, index](bool ok) { loaded[index] = loaded[index] || ok; });
            c->SetBounds({0, 0, kWidth, kHeight});
            core->NavigateToString(kPage);
          }))
        ++failed;
    });
  }
  const auto allShown = [&] {
    for (std::size_t i = 0; i < std::size_t(count); ++i)
      if (!loaded[i] || !controllers[i] || controllers[i]->Window() == 0 || !ShowsThePage(connection, frames[i]))
        return false;
    return true;
  };
  while (!allShown() && failed == 0 && MsSince(start) < 60000)
    engine->Poll(2);
  if (!allShown())
  {
    std::cerr << "not every editor was shown\n";
    return 1;
  }
  std::cout << "shown_ms " << MsSince(start) << "\n";
  for (const pid_t group : engine->ProcessGroups())
    std::cout << "group " << group << "\n";
  std::cout << "ready" << std::endl;
  while (!StdinHasLine(20))
    engine->Poll(0);

  // Released as the instances release theirs: nothing here may wait.
  const Clock::time_point releasing = Clock::now();
  controllers.clear();
  environments.clear();
  std::cout << "release_ms " << MsSince(releasing) << std::endl;
  while ((!engine->ProcessGroups().empty() || platform::chromium::DevToolsPipe::Closing()) &&
         MsSince(releasing) < 30000)
  {
    engine->Poll(10);
    platform::chromium::DevToolsPipe::EndClosing();
  }
  std::cout << "ended_ms " << MsSince(releasing) << std::endl;
  engine.reset();
  xcb_disconnect(connection);
  return 0;
}
