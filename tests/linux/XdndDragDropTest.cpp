#include "LinuxFixtures.h"

#include "export/DataObject.h"
#include "export/DropSource.h"
#include "platform/linux/X11WindowSystem.h"
#include "platform/linux/XdndDragDrop.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using namespace platform;
using namespace platform::linuxos;

xcb_atom_t Atom(xcb_connection_t* x, const char* name)
{
  auto* reply =
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

// A host's arrangement as an XDND target on its own connection and thread:
// it accepts (or refuses) the drag, fetches text/uri-list on the drop and
// reports the outcome, as GTK and Qt hosts do.
class DropTarget
{
public:
  // `elsewhere`: a window of the dragging program's that gets a message of
  // its own before each answer to a position.
  explicit DropTarget(bool accept, xcb_window_t elsewhere = XCB_NONE) : accepting(accept), other(elsewhere)
  {
    x = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    window = xcb_generate_id(x);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    const std::uint32_t version = 5;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, Atom(x, "XdndAware"), XCB_ATOM_ATOM, 32, 1, &version);
    xcb_map_window(x, window);
    xcb_warp_pointer(x, XCB_NONE, screen->root, 0, 0, 0, 0, 250, 200); // over the target
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    worker = std::thread([this] { Run(); });
  }
  ~DropTarget()
  {
    Stop();
    xcb_disconnect(x);
  }
  // Ends the target's thread; the log and the dropped text are read after it.
  void Stop()
  {
    stop = true;
    if (worker.joinable())
      worker.join();
  }

  std::atomic<bool> ended{false}; // a drop finished or the source left
  std::vector<std::string> log;   // what reached the target, in order
  std::string dropped;            // the text/uri-list it fetched

private:
  void Reply(xcb_window_t source, xcb_atom_t type, std::uint32_t d1, std::uint32_t d4)
  {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = source;
    message.type = type;
    message.data.data32[0] = window;
    message.data.data32[1] = d1;
    message.data.data32[4] = d4;
    xcb_send_event(x, 0, source, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(x);
  }

  void Run()
  {
    const xcb_atom_t enter = Atom(x, "XdndEnter"), position = Atom(x, "XdndPosition"), leave = Atom(x, "XdndLeave"),
                     drop = Atom(x, "XdndDrop"), status = Atom(x, "XdndStatus"), finished = Atom(x, "XdndFinished"),
                     copy = Atom(x, "XdndActionCopy"), selection = Atom(x, "XdndSelection"),
                     uriList = Atom(x, "text/uri-list"), property = Atom(x, "LN_DROPPED");
    xcb_window_t source = XCB_NONE;
    while (!stop)
    {
      xcb_generic_event_t* event = xcb_poll_for_event(x);
      if (event == nullptr)
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      const std::uint8_t type = event->response_type & 0x7F;
      if (type == XCB_CLIENT_MESSAGE)
      {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        const std::uint32_t* data = message->data.data32;
        source = data[0];
        if (message->type == enter)
        {
          log.push_back("enter v" + std::to_string(data[1] >> 24) + (data[2] == uriList ? " uri-list" : ""));
        }
        else if (message->type == position)
        {
          log.push_back("position " + std::to_string(data[2] >> 16) + "," + std::to_string(data[2] & 0xFFFF) +
                        (data[4] == copy ? " copy" : ""));
          if (other != XCB_NONE)
            Reply(other, Atom(x, "LN_ELSEWHERE"), 0, 0);
          Reply(source, status, accepting ? 1u : 0u, accepting ? copy : XCB_NONE);
        }
        else if (message->type == leave)
        {
          log.push_back("leave");
          ended = true;
        }
        else if (message->type == drop)
        {
          log.push_back("drop");
          xcb_convert_selection(x, window, selection, uriList, property, data[2]);
          xcb_flush(x);
        }
      }
      else if (type == XCB_SELECTION_NOTIFY)
      {
        auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
        if (notify->property != XCB_NONE)
        {
          auto* reply = xcb_get_property_reply(
              x, xcb_get_property(x, 1, window, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
          if (reply != nullptr)
            dropped.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply)));
          std::free(reply);
        }
        Reply(source, finished, dropped.empty() ? 0u : 1u, copy);
        ended = true;
      }
      std::free(event);
    }
  }

  bool accepting;
  xcb_window_t other;
  xcb_connection_t* x = nullptr;
  xcb_window_t window = 0;
  std::atomic<bool> stop{false};
  std::thread worker;
};

// Answers "keep dragging" a few times, then what the test says.
class ScriptedSource final : public IDropSource
{
public:
  explicit ScriptedSource(HResult last) : finalAnswer(last) {}
  HResult PLATFORM_COM_CALL QueryInterface(const Guid&, void** object) override
  {
    *object = nullptr;
    return kENoInterface;
  }
  std::uint32_t PLATFORM_COM_CALL AddRef() override { return 1; }
  std::uint32_t PLATFORM_COM_CALL Release() override { return 1; }
  HResult PLATFORM_COM_CALL QueryContinueDrag(std::int32_t, std::uint32_t) override
  {
    return ++asked < 5 ? kSOk : finalAnswer;
  }
  HResult PLATFORM_COM_CALL GiveFeedback(std::uint32_t effect) override
  {
    feedback.push_back(effect);
    return kDragDropSUseDefaultCursors;
  }
  HResult finalAnswer;
  int asked = 0;
  std::vector<std::uint32_t> feedback;
};

class XdndTest : public linuxtest::XvfbSuite
{
protected:
  void SetUp() override
  {
    XvfbSuite::SetUp();
    previous = Install(static_cast<DragDropService*>(&dragDrop));
  }
  void TearDown() override { Install(previous); }

  X11WindowSystem windows;
  XdndDragDrop dragDrop{windows};
  DragDropService* previous = nullptr;
};

TEST_F(XdndTest, TheExportedFileDropsOnTheHostAsAUriList)
{
  DropTarget host(true);
  // The export's own data object and drop source: no button is down, so
  // the source drops as soon as the pointer's target has answered.
  auto* data = new DragAndDropHelpers::DataObject("/tmp/Lyranexus export/Am7 – ♯.mid");
  auto* source = new DragAndDropHelpers::DropSource();
  std::uint32_t effect = 99;
  EXPECT_EQ(dragDrop.DoDragDrop(data, source, kDropEffectCopy, &effect), kDragDropSDrop);
  EXPECT_EQ(effect, kDropEffectCopy);
  data->Release();
  source->Release();
  ASSERT_TRUE(linuxtest::Eventually([&] { return host.ended.load(); }));
  host.Stop();
  EXPECT_EQ(host.dropped, "file:///tmp/Lyranexus%20export/Am7%20%E2%80%93%20%E2%99%AF.mid\r\n");
  ASSERT_GE(host.log.size(), 3u);
  EXPECT_EQ(host.log.front(), "enter v5 uri-list");
  EXPECT_EQ(host.log[1], "position 250,200 copy");
  EXPECT_EQ(host.log.back(), "drop");
}

// The drag's loop reads the connection the plug-in's windows share: what
// arrives there for them meanwhile reaches the window system afterwards.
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
  auto* data = new DragAndDropHelpers::DataObject("/tmp/song.mid");
  auto* source = new DragAndDropHelpers::DropSource();
  std::uint32_t effect = 0;
  EXPECT_EQ(dragDrop.DoDragDrop(data, source, kDropEffectCopy, &effect), kDragDropSDrop);
  data->Release();
  source->Release();
  host.Stop();

  windows.ProcessEvents();
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), ours), std::ptrdiff_t(seen.size()));
  windows.SetEventHandler(nullptr);
  xcb_destroy_window(x, ours);
  xcb_flush(x);
}

TEST_F(XdndTest, ACancelOrARefusingTargetEndsWithoutADrop)
{
  for (const bool accept : {true, false})
  {
    SCOPED_TRACE(accept ? "cancelled by the source" : "refused by the target");
    DropTarget host(accept);
    auto* data = new DragAndDropHelpers::DataObject("/tmp/song.mid");
    ScriptedSource source(accept ? kDragDropSCancel : kDragDropSDrop);
    std::uint32_t effect = 99;
    EXPECT_EQ(dragDrop.DoDragDrop(data, &source, kDropEffectCopy, &effect), kDragDropSCancel);
    EXPECT_EQ(effect, kDropEffectNone);
    data->Release();
    ASSERT_TRUE(linuxtest::Eventually([&] { return host.ended.load(); }));
    host.Stop();
    EXPECT_EQ(host.log.back(), "leave");
    EXPECT_TRUE(host.dropped.empty());
    ASSERT_FALSE(source.feedback.empty());
    EXPECT_EQ(source.feedback.back(), accept ? kDropEffectCopy : kDropEffectNone);
  }
}

TEST_F(XdndTest, NothingToDragOrNoDisplayFailsAtOnce)
{
  auto* data = new DragAndDropHelpers::DataObject("relative/path.mid");
  ScriptedSource source(kDragDropSDrop);
  std::uint32_t effect = 99;
  EXPECT_EQ(dragDrop.DoDragDrop(data, &source, kDropEffectCopy, &effect), kEFail) << "only absolute paths";
  EXPECT_EQ(dragDrop.DoDragDrop(nullptr, &source, kDropEffectCopy, &effect), kEInvalidArg);
  data->Release();
  {
    linuxtest::ScopedEnv noDisplay("DISPLAY", std::nullopt);
    X11WindowSystem headless;
    XdndDragDrop headlessDrag(headless);
    Install(static_cast<DragDropService*>(&headlessDrag));
    auto* file = new DragAndDropHelpers::DataObject("/tmp/song.mid");
    EXPECT_EQ(headlessDrag.DoDragDrop(file, &source, kDropEffectCopy, &effect), kEFail);
    file->Release();
    Install(static_cast<DragDropService*>(&dragDrop));
  }
  EXPECT_EQ(source.asked, 0) << "no drag loop ran";
}

TEST(XdndUriListTest, PathsBecomePercentEncodedFileUris)
{
  EXPECT_EQ(FileUriList({"/a b/c%d#e?.mid", "/ü"}), "file:///a%20b/c%25d%23e%3F.mid\r\nfile:///%C3%BC\r\n");
}

} // namespace
