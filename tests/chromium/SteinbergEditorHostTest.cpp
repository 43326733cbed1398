// The Linux bundle's editor in a host that is not ours: the VST3 SDK's sample
// host `editorhost`, built from the SDK the setup unpacks, run under Xvfb
// with its own run loop. The page must appear inside the host's window at the
// designed size times the screen's scale (no larger than the screen), follow
// a resize, and leave no browser behind when the host quits.
//
// The host's own faults, worked around here and not in the plug-in:
// - on a fresh X server it looks the _XEMBED_INFO atom up without creating it
//   and refuses every editor: this test creates the atom first (and the
//   server keeps it: -noreset);
// - its select() loop never blocks while the X connection is writable, so it
//   keeps a core busy: nothing to do but let it;
// - it handles focus events for its window after closing it: the test gives
//   the window no focus (no window manager, no focus changes).

#include "ChromiumSupport.h"
#include "PngImage.h"

#include "../linux/LinuxFixtures.h"

#include <xcb/xcb.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{

namespace fs = std::filesystem;

class SteinbergEditorHost : public linuxtest::XvfbSuite
{
protected:
  void SetUp() override
  {
    XvfbSuite::SetUp();
    if (!chromiumtest::ChromiumCanRun())
      return;
#ifndef LN_EDITORHOST
    GTEST_SKIP() << "no editorhost in this build (sanitized builds leave it out)";
#endif
    if (!chromiumtest::ConnectToDisplay(x, root))
      return;
    free(xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 12, "_XEMBED_INFO"), nullptr)); // the host's fault
    home = chromiumtest::HomeWithAClosedStartAddress("editorhost");
    ASSERT_FALSE(home.empty());
  }

  void TearDown() override
  {
    if (host > 0)
    {
      ::kill(-host, SIGKILL);
      ::waitpid(host, nullptr, 0);
    }
    if (x != nullptr)
    {
      xcb_delete_property(x, root, XCB_ATOM_RESOURCE_MANAGER);
      xcb_disconnect(x);
    }
    if (!home.empty())
      fs::remove_all(home);
  }

  void SetScreenDpi(int dpi)
  {
    const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        std::uint32_t(resources.size()), resources.data());
    Sync();
  }
  void Sync()
  {
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  }

  // Starts the host on the bundle in a process group of its own.
  void StartHost()
  {
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
    {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0)
        variables.push_back(entry);
    }
    variables.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (auto& v : variables)
      envp.push_back(v.data());
    envp.push_back(nullptr);
#ifdef LN_EDITORHOST
    std::string program = LN_EDITORHOST, bundle = LN_LINUX_BUNDLE;
#else
    std::string program, bundle;
#endif
    std::string log = home + "/editorhost.log";
    char* argv[] = {program.data(), bundle.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&host, program.c_str(), &actions, &attributes, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }

  std::string Log() const
  {
    std::ifstream file(home + "/editorhost.log");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // The host's top-level window (its title is "Editor").
  xcb_window_t HostWindow()
  {
    for (const xcb_window_t window : Children(root))
    {
      auto* name =
          xcb_get_property_reply(x, xcb_get_property(x, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
      const bool editor = name != nullptr && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                                         std::size_t(xcb_get_property_value_length(name))) == "Editor";
      free(name);
      if (editor)
        return window;
    }
    return 0;
  }
  std::vector<xcb_window_t> Children(xcb_window_t window)
  {
    std::vector<xcb_window_t> found;
    if (auto* tree = xcb_query_tree_reply(x, xcb_query_tree(x, window), nullptr))
    {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      found.assign(children, children + xcb_query_tree_children_length(tree));
      free(tree);
    }
    return found;
  }
  // The plug-in's window: the one window inside the host's embedding window.
  xcb_window_t PluginWindow(xcb_window_t top)
  {
    for (const xcb_window_t embedder : Children(top))
      for (const xcb_window_t window : Children(embedder))
        return window;
    return 0;
  }
  std::pair<int, int> SizeOf(xcb_window_t window)
  {
    auto* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
    if (geometry == nullptr)
      return {0, 0};
    const std::pair<int, int> size{geometry->width, geometry->height};
    free(geometry);
    return size;
  }

  // What the screen shows of `window`'s top-left corner (the screen is 1024 x 768).
  chromiumtest::Image Screenshot(xcb_window_t window, std::uint16_t width, std::uint16_t height)
  {
    chromiumtest::Image image;
    auto* reply =
        xcb_get_image_reply(x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
    if (reply == nullptr)
      return image;
    const std::uint8_t* data = xcb_get_image_data(reply);
    if (std::size_t(xcb_get_image_data_length(reply)) >= std::size_t(width) * height * 4)
    {
      image.width = width;
      image.height = height;
      for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        image.pixels.push_back(std::uint32_t(data[i * 4 + 2]) << 16 | std::uint32_t(data[i * 4 + 1]) << 8 |
                               data[i * 4]);
    }
    free(reply);
    return image;
  }

  // The connection page: its background, and its dark text on it (the
  // plug-in's own window has the background but no text).
  static bool ShowsConnectionPage(const chromiumtest::Image& image)
  {
    if (image.pixels.empty() || image.pixels[image.width * 10 + 10] != 0xF1EEE6)
      return false;
    // Inside the host's border.
    int text = 0;
    for (std::uint32_t y = 8; y + 8 < image.height; ++y)
      for (std::uint32_t x = 8; x + 8 < image.width; ++x)
      {
        const std::uint32_t pixel = image.pixels[y * image.width + x];
        text += ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 200 ? 1 : 0;
      }
    return text > 100;
  }

  // Browsers started for this test's profile folder.
  int BrowsersLeft() const
  {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc"))
    {
      std::ifstream cmdline(entry.path() / "cmdline");
      const std::string text(std::istreambuf_iterator<char>(cmdline), {});
      if (text.find("chromium") != std::string::npos && text.find(home) != std::string::npos)
        ++count;
    }
    return count;
  }

  static bool Until(const std::function<bool()>& done, int seconds = 20)
  {
    return chromiumtest::Until(
        done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, std::chrono::seconds(seconds));
  }

  xcb_connection_t* x = nullptr;
  xcb_window_t root = 0;
  std::string home;
  pid_t host = -1;
};

TEST_F(SteinbergEditorHost, ShowsThePageAtTheScreensScaleFollowsAResizeAndLeavesNoBrowser)
{
  struct Case
  {
    int dpi;
    std::pair<int, int> opened; // the designed 1450 x 750 times the scale, cut to the screen
  };
  // The test's screen is 1024 x 768: the editor takes as much of it as it can.
  for (const Case& c : {Case{96, {1024, 750}}, Case{144, {1024, 768}}})
  {
    SCOPED_TRACE(c.dpi);
    SetScreenDpi(c.dpi);
    StartHost();
    xcb_window_t top = 0;
    ASSERT_TRUE(Until([&] { return (top = HostWindow()) != 0 && PluginWindow(top) != 0; })) << Log();
    EXPECT_TRUE(Until([&] { return SizeOf(top) == c.opened && SizeOf(PluginWindow(top)) == c.opened; }))
        << SizeOf(top).first << " x " << SizeOf(top).second;

    chromiumtest::Image image;
    EXPECT_TRUE(Until([&] { return ShowsConnectionPage(image = Screenshot(top, 1000, 700)); }, 30))
        << "the connection page is not in the host's window";
    if (c.dpi == 96)
    {
      fs::create_directories(LN_ARTIFACT_DIR);
      const auto png = chromiumtest::EncodePng(image);
      std::ofstream(LN_ARTIFACT_DIR "/editor-editorhost.png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }

    // The user resizes the host's window (above the smallest editor at 150 %,
    // 960 x 630): the editor follows, the page with it.
    const std::uint32_t size[] = {1000, 700};
    xcb_configure_window(x, top, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    Sync();
    EXPECT_TRUE(Until([&] {
      return SizeOf(PluginWindow(top)) == std::pair<int, int>{1000, 700};
    })) << SizeOf(PluginWindow(top)).first
        << " x " << SizeOf(PluginWindow(top)).second;
    EXPECT_TRUE(Until([&] { return ShowsConnectionPage(Screenshot(top, 1000, 700)); }));

    // The user closes the window: the host quits, and the browser goes with it.
    xcb_intern_atom_reply_t* protocols = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 12, "WM_PROTOCOLS"), nullptr);
    xcb_intern_atom_reply_t* deleteWindow =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 16, "WM_DELETE_WINDOW"), nullptr);
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = top;
    close.type = protocols->atom;
    close.data.data32[0] = deleteWindow->atom;
    free(protocols);
    free(deleteWindow);
    xcb_send_event(x, 0, top, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
    Sync();
    int status = -1;
    EXPECT_TRUE(Until([&] { return ::waitpid(host, &status, WNOHANG) == host; }, 20)) << Log();
    host = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << Log();
    EXPECT_TRUE(Until([&] { return BrowsersLeft() == 0; }, 10)) << BrowsersLeft() << " browsers left";
  }
}

} // namespace
