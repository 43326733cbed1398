// The host side of bench/editor-cost/measure: opens N editors' browsers in
// one process as the plug-in does (one top-level X11 window per instance,
// each with its controller's page embedded in it), reports when all are
// shown and the browser's process group, waits for a line on stdin (the
// script measures meanwhile), then releases them and reports how long the
// release took and when the browser had ended.
//
//   lyranexus-editor-cost <count> <user-data-folder>
//   lyranexus-editor-cost --alone <profile-folder>   Chromium by itself, one --app window

#include "platform/linux/ChildProcess.h"
#include "platform/linux/ChromiumBrowserEngine.h"
#include "platform/linux/ChromiumController.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

double MsSince(Clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool StdinHasLine(int timeoutMs)
{
  pollfd wait{STDIN_FILENO, POLLIN, 0};
  return ::poll(&wait, 1, timeoutMs) > 0;
}

xcb_window_t HostWindow(xcb_connection_t* connection, xcb_window_t root)
{
  const xcb_window_t id = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, root, 0, 0, 900, 600, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(connection, id);
  xcb_flush(connection);
  return id;
}

// Whether a viewable top-level window has the class (Chromium by itself).
bool WindowOfClassShown(xcb_connection_t* connection, xcb_window_t root, const std::string& className)
{
  bool shown = false;
  auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
  if (tree == nullptr)
    return false;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i)
  {
    auto* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (property != nullptr)
    {
      const std::string both(static_cast<const char*>(xcb_get_property_value(property)),
                             std::size_t(xcb_get_property_value_length(property)));
      auto* attributes =
          xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
      shown = both.find(className) != std::string::npos && attributes != nullptr &&
              attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attributes);
      free(property);
    }
  }
  free(tree);
  return shown;
}

int Alone(xcb_connection_t* connection, xcb_window_t root, const std::string& profile)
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
                                "--window-size=900,600"};
  if (::geteuid() == 0)
    args.insert(args.end(), {"--no-sandbox", "--test-type"});
  args.push_back(std::string("--app=data:text/html,") + kPage);
  const Clock::time_point start = Clock::now();
  // Its own output stays out of the report.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const pid_t child =
      platform::linuxos::Spawn(args, {.fileActions = &quiet, .searchPath = false, .ownProcessGroup = true});
  posix_spawn_file_actions_destroy(&quiet);
  if (child < 0)
    return 1;
  while (!WindowOfClassShown(connection, root, className))
  {
    if (MsSince(start) > 30000)
      return 1;
    ::usleep(2000);
  }
  std::cout << "shown_ms " << MsSince(start) << "\ngroup " << child << "\nready" << std::endl;
  while (!StdinHasLine(100))
  {
  }
  ::kill(-child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::kill(-child, SIGKILL);
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::cerr << "usage: lyranexus-editor-cost <count>|--alone <folder>\n";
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
    return Alone(connection, root, argv[2]);

  const int count = std::atoi(argv[1]);
  const std::string folder = argv[2];
  std::vector<xcb_window_t> frames;
  for (int i = 0; i < count; ++i)
    frames.push_back(HostWindow(connection, root));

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
            c->SetBounds({0, 0, 900, 600});
            core->NavigateToString(kPage);
          }))
        ++failed;
    });
  }
  const auto allShown = [&] {
    for (std::size_t i = 0; i < std::size_t(count); ++i)
      if (!loaded[i] || !controllers[i] || controllers[i]->Window() == 0)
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
