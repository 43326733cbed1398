#pragma once
// A host's arrangement as an XDND drop target on its own X connection: it
// accepts (or refuses) a drag, fetches text/uri-list on the drop and reports
// the outcome, as GTK and Qt hosts do. The pointer is moved over it when it
// starts.

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace linuxtest
{

inline xcb_atom_t Atom(xcb_connection_t* x, const char* name)
{
  auto* reply =
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

// Whose thread answers the drag: the target's own, or the caller's, which
// serves the target's connection from its run loop (ServeEvents when
// Descriptor is readable) as a host's toolkit serves its own window.
enum class TargetThread
{
  Own,
  Caller,
};

class DropTarget
{
public:
  // `elsewhere`: a window of the dragging program's that gets a message of
  // its own before each answer to a position.
  explicit DropTarget(bool accept, xcb_window_t elsewhere = XCB_NONE, TargetThread thread = TargetThread::Own)
      : accepting(accept), other(elsewhere)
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
    enter = Atom(x, "XdndEnter");
    position = Atom(x, "XdndPosition");
    leave = Atom(x, "XdndLeave");
    drop = Atom(x, "XdndDrop");
    status = Atom(x, "XdndStatus");
    finished = Atom(x, "XdndFinished");
    copy = Atom(x, "XdndActionCopy");
    selection = Atom(x, "XdndSelection");
    uriList = Atom(x, "text/uri-list");
    property = Atom(x, "LN_DROPPED");
    elsewhereMessage = Atom(x, "LN_ELSEWHERE");
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    if (thread == TargetThread::Own)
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

  // Readable while events wait on the target's connection.
  int Descriptor() const { return xcb_get_file_descriptor(x); }
  // Answers what reached the target; true when something did.
  bool ServeEvents()
  {
    bool served = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x))
    {
      Handle(*event);
      std::free(event);
      served = true;
    }
    return served;
  }

  std::atomic<bool> ended{false}; // a drop finished or the source left
  std::vector<std::string> log;   // what reached the target, in order
  std::string dropped;            // the text/uri-list it fetched

private:
  void Reply(xcb_window_t to, xcb_atom_t type, std::uint32_t d1, std::uint32_t d4)
  {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = to;
    message.type = type;
    message.data.data32[0] = window;
    message.data.data32[1] = d1;
    message.data.data32[4] = d4;
    xcb_send_event(x, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(x);
  }

  void Run()
  {
    while (!stop)
      if (!ServeEvents())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  void Handle(const xcb_generic_event_t& event)
  {
    const std::uint8_t type = event.response_type & 0x7F;
    if (type == XCB_CLIENT_MESSAGE)
    {
      const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
      const std::uint32_t* data = message.data.data32;
      source = data[0];
      if (message.type == enter)
      {
        log.push_back("enter v" + std::to_string(data[1] >> 24) + (data[2] == uriList ? " uri-list" : ""));
      }
      else if (message.type == position)
      {
        log.push_back("position " + std::to_string(data[2] >> 16) + "," + std::to_string(data[2] & 0xFFFF) +
                      (data[4] == copy ? " copy" : ""));
        if (other != XCB_NONE)
          Reply(other, elsewhereMessage, 0, 0);
        Reply(source, status, accepting ? 1u : 0u, accepting ? copy : XCB_NONE);
      }
      else if (message.type == leave)
      {
        log.push_back("leave");
        ended = true;
      }
      else if (message.type == drop)
      {
        log.push_back("drop");
        xcb_convert_selection(x, window, selection, uriList, property, data[2]);
        xcb_flush(x);
      }
    }
    else if (type == XCB_SELECTION_NOTIFY)
    {
      const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
      if (notify.property != XCB_NONE)
      {
        auto* reply = xcb_get_property_reply(
            x, xcb_get_property(x, 1, window, notify.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
        if (reply != nullptr)
          dropped.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
      }
      Reply(source, finished, dropped.empty() ? 0u : 1u, copy);
      ended = true;
    }
  }

  bool accepting;
  xcb_window_t other;
  xcb_connection_t* x = nullptr;
  xcb_window_t window = 0;
  xcb_atom_t enter = 0, position = 0, leave = 0, drop = 0, status = 0, finished = 0, copy = 0, selection = 0,
             uriList = 0, property = 0, elsewhereMessage = 0;
  xcb_window_t source = XCB_NONE;
  std::atomic<bool> stop{false};
  std::thread worker;
};

} // namespace linuxtest
