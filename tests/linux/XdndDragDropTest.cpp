#include "HostRunLoop.h"
#include "LinuxFixtures.h"
#include "XdndTarget.h"

#include "platform/linux/X11WindowSystem.h"
#include "platform/linux/XdndDragDrop.h"
#include "vst3/RunLoopTimers.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{

using namespace platform;
using namespace platform::linuxos;
using linuxtest::Atom;
using linuxtest::DropTarget;
using linuxtest::TargetThread;

// The plug-in's X connection and timers on a host's run loop, as the module
// sets them up in a Linux host.
class XdndTest : public linuxtest::XvfbSuite
{
protected:
  void SetUp() override
  {
    XvfbSuite::SetUp();
    timers.AdoptRunLoop(&loop);
    timers.AddHolder(); // as an instance of the plug-in does
    timers.WatchDescriptor(windows.EventDescriptor(), [this] { windows.ProcessEvents(); });
    previousTimers = Install(static_cast<TimerService*>(&timers));
  }
  void TearDown() override
  {
    Install(previousTimers);
    timers.DropHolder();
  }

  // Starts a drag and runs the host's loop until it ends (ten seconds at
  // most); nothing when it did not start or did not end.
  std::optional<DragEnd> Drag(const std::string& path)
  {
    std::optional<DragEnd> end;
    if (!dragDrop.DragFile(path, [&end](DragEnd how) { end = how; }))
      return std::nullopt;
    RunUntil([&] { return end.has_value(); });
    return end;
  }
  template <class Condition>
  bool RunUntil(Condition done)
  {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit)
      loop.Turn(5);
    return done();
  }

  linuxtest::HostRunLoop loop;
  runloop::RunLoopTimers timers;
  X11WindowSystem windows;
  XdndDragDrop dragDrop{windows};
  TimerService* previousTimers = nullptr;
};

TEST_F(XdndTest, TheFileDropsOnTheHostAsAUriList)
{
  DropTarget host(true);
  // No button is down, so the drag drops as soon as the pointer's target has answered.
  EXPECT_EQ(Drag("/tmp/Lyranexus export/Am7 \u2013 \u266F.mid"), DragEnd::Dropped);
  ASSERT_TRUE(linuxtest::Eventually([&] { return host.ended.load(); }));
  host.Stop();
  EXPECT_EQ(host.dropped, "file:///tmp/Lyranexus%20export/Am7%20%E2%80%93%20%E2%99%AF.mid\r\n");
  ASSERT_GE(host.log.size(), 3u);
  EXPECT_EQ(host.log.front(), "enter v5 uri-list");
  EXPECT_EQ(host.log[1], "position 250,200 copy");
  EXPECT_EQ(host.log.back(), "drop");
}

// A host's window is answered by the host's own thread, the one that
// started the drag: the drag goes on from that thread's loop, which serves
// the host's window between its steps.
TEST_F(XdndTest, TheHostsOwnWindowOnTheDragsThreadTakesTheFile)
{
  DropTarget host(true, XCB_NONE, TargetThread::Caller);
  loop.WatchHost(host.Descriptor(), [&host] { host.ServeEvents(); });
  std::optional<DragEnd> end;
  ASSERT_TRUE(dragDrop.DragFile("/tmp/song.mid", [&end](DragEnd how) { end = how; }));
  EXPECT_FALSE(end.has_value()) << "the start returns before the host could answer";
  // One drag at a time: a second one is refused and leaves the first alone.
  bool secondEnded = false;
  EXPECT_FALSE(dragDrop.DragFile("/tmp/other.mid", [&secondEnded](DragEnd) { secondEnded = true; }));

  ASSERT_TRUE(RunUntil([&] { return end.has_value() && host.ended.load(); }));
  EXPECT_EQ(end, DragEnd::Dropped);
  EXPECT_FALSE(secondEnded);
  EXPECT_EQ(host.dropped, "file:///tmp/song.mid\r\n");
  ASSERT_GE(host.log.size(), 3u);
  EXPECT_EQ(host.log.front(), "enter v5 uri-list");
  EXPECT_EQ(host.log.back(), "drop");

  // The next drag starts once this one has ended.
  EXPECT_EQ(Drag("/tmp/song.mid"), DragEnd::Dropped);
}

// The drag reads the connection the plug-in's windows share: what arrives
// there for them meanwhile still reaches the window system.
TEST_F(XdndTest, TheConnectionsOtherEventsOutliveTheDrag)
{
  xcb_connection_t* x = windows.Connection();
  ASSERT_NE(x, nullptr);
  const xcb_window_t ours = xcb_generate_id(x);
  xcb_create_window(x, 0, ours, xcb_setup_roots_iterator(xcb_get_setup(x)).data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_flush(x);
  const xcb_atom_t elsewhere = Atom(x, "LN_ELSEWHERE");
  std::vector<xcb_window_t> seen;
  windows.SetEventHandler([&](const xcb_generic_event_t& event) {
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    if ((event.response_type & 0x7F) == XCB_CLIENT_MESSAGE && message.type == elsewhere)
      seen.push_back(message.window);
  });

  DropTarget host(true, ours);
  EXPECT_EQ(Drag("/tmp/song.mid"), DragEnd::Dropped);
  host.Stop();

  windows.ProcessEvents();
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), ours), std::ptrdiff_t(seen.size()));
  windows.SetEventHandler(nullptr);
  xcb_destroy_window(x, ours);
  xcb_flush(x);
}

TEST_F(XdndTest, ARefusingTargetEndsTheDragWithoutADrop)
{
  DropTarget host(false);
  EXPECT_EQ(Drag("/tmp/song.mid"), DragEnd::Cancelled);
  ASSERT_TRUE(linuxtest::Eventually([&] { return host.ended.load(); }));
  host.Stop();
  EXPECT_EQ(host.log.back(), "leave");
  EXPECT_TRUE(host.dropped.empty());
}

// Escape held on the X server's keyboard cancels the drag over a target that
// would have taken the file.
TEST_F(XdndTest, EscapeCancelsTheDrag)
{
  xcb_connection_t* keyboard = xcb_connect(nullptr, nullptr);
  const xcb_setup_t* setup = xcb_get_setup(keyboard);
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  xcb_get_keyboard_mapping_reply_t* mapping =
      xcb_get_keyboard_mapping_reply(keyboard, xcb_get_keyboard_mapping(keyboard, setup->min_keycode, count), nullptr);
  ASSERT_NE(mapping, nullptr);
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
  std::uint8_t escape = 0;
  for (int key = 0; key < count && escape == 0; ++key)
    if (keysyms[key * mapping->keysyms_per_keycode] == 0xFF1B)
      escape = static_cast<std::uint8_t>(setup->min_keycode + key);
  std::free(mapping);
  ASSERT_NE(escape, 0);

  DropTarget host(true);
  xcb_test_fake_input(keyboard, XCB_KEY_PRESS, escape, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(keyboard, xcb_get_input_focus(keyboard), nullptr)); // the server has it
  const std::optional<DragEnd> result = Drag("/tmp/song.mid");
  xcb_test_fake_input(keyboard, XCB_KEY_RELEASE, escape, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(keyboard, xcb_get_input_focus(keyboard), nullptr));
  xcb_disconnect(keyboard);

  EXPECT_EQ(result, DragEnd::Cancelled);
  ASSERT_TRUE(linuxtest::Eventually([&] { return host.ended.load(); }));
  host.Stop();
  EXPECT_EQ(host.log.front(), "enter v5 uri-list");
  EXPECT_EQ(host.log.back(), "leave");
  EXPECT_TRUE(host.dropped.empty());
}

TEST_F(XdndTest, WithoutADisplayEveryDragIsRefused)
{
  linuxtest::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  X11WindowSystem headless;
  XdndDragDrop headlessDrag(headless);
  bool ended = false;
  EXPECT_FALSE(headlessDrag.DragFile("/tmp/song.mid", [&ended](DragEnd) { ended = true; }));
  EXPECT_FALSE(ended);
}

TEST(XdndUriListTest, PathsBecomePercentEncodedFileUris)
{
  // The percent sign is encoded too, or %d would read as an escape; a bare # or ? would start a
  // fragment or query. Every path, the last included, ends in CR LF.
  EXPECT_EQ(FileUriList({"/a b/c%d#e?.mid", "/ü"}), "file:///a%20b/c%25d%23e%3F.mid\r\nfile:///%C3%BC\r\n");
}

} // namespace
