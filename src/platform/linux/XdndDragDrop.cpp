#include "platform/linux/XdndDragDrop.h"

#include "platform/linux/X11WindowSystem.h"
#include "platform/linux/XcbReply.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace platform::linuxos
{
namespace
{

constexpr std::uint32_t kXdndVersion = 5;
constexpr std::uint32_t kEscapeKeysym = 0xFF1B;
// How often the pointer is looked at: about a display frame.
constexpr std::uint32_t kTickMs = 10;
// A target that stops answering gives the drop up after this long.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);

// The drag whose timer ticks; one at a time in the process.
XdndDragDrop* ticking = nullptr;

} // namespace

// One XDND conversation: the atoms, the source window that owns the
// selection, the target under the pointer, and where the drag stands.
class XdndDragDrop::Session
{
public:
  Session(xcb_connection_t* connection, std::string offered) : x(connection), uriList(std::move(offered))
  {
    const char* names[] = {"XdndAware",    "XdndEnter",     "XdndPosition",   "XdndStatus",    "XdndLeave", "XdndDrop",
                           "XdndFinished", "XdndSelection", "XdndActionCopy", "text/uri-list", "XdndProxy"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
      cookies[i] = xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t* slots[] = {&aware,    &enter,     &position,   &status,      &leave, &drop,
                           &finished, &selection, &actionCopy, &uriListType, &proxy};
    for (std::size_t i = 0; i < std::size(names); ++i)
    {
      auto reply = Owned(xcb_intern_atom_reply(x, cookies[i], nullptr));
      *slots[i] = reply != nullptr ? reply->atom : XCB_NONE;
    }
    root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    source = xcb_generate_id(x);
    xcb_create_window(x, 0, source, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    xcb_set_selection_owner(x, source, selection, XCB_CURRENT_TIME);
    xcb_flush(x);
    FindEscapeKeys();
  }
  ~Session()
  {
    xcb_destroy_window(x, source); // gives the selection up too
    xcb_flush(x);
  }

  // One look at the pointer and the keyboard: follows the pointer while the
  // button is held, then drops. The drag's end once it is known.
  std::optional<DragEnd> Step()
  {
    if (phase == Phase::Tracking)
    {
      auto pointer = Owned(xcb_query_pointer_reply(x, xcb_query_pointer(x, root), nullptr));
      if (pointer == nullptr)
      {
        Cancel();
        return DragEnd::Cancelled;
      }
      Track(pointer->root_x, pointer->root_y);
      // Escape cancels; letting the primary button go drops, as on Windows.
      if (EscapeDown())
      {
        Cancel();
        return DragEnd::Cancelled;
      }
      if ((pointer->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0)
        return std::nullopt;
      phase = Phase::Releasing;
      deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    }
    if (std::chrono::steady_clock::now() >= deadline)
    {
      Cancel();
      return DragEnd::Cancelled;
    }
    return Advance();
  }

  // True when the event belongs to this drag: a request for the file, an
  // answer of the target. `end` is set when the answer ends the drag.
  bool Take(const xcb_generic_event_t& event, std::optional<DragEnd>& end)
  {
    if (!Answers(event))
      return false;
    if (phase != Phase::Tracking)
      end = Advance();
    return true;
  }

  // Leaves the target, if any.
  void Cancel()
  {
    if (target != XCB_NONE && phase != Phase::Dropping)
      Send(leave, {source, 0, 0, 0, 0});
    target = XCB_NONE;
  }

private:
  enum class Phase
  {
    Tracking,  // the button is held: positions follow the pointer
    Releasing, // the button is up: the target's answer to the last position is awaited
    Dropping,  // the drop is sent: the target's finish is awaited
  };

  // Once the button is up: drops on a target that has answered the last
  // position by taking the file, and ends when it says it has finished.
  std::optional<DragEnd> Advance()
  {
    if (phase == Phase::Releasing)
    {
      if (target != XCB_NONE && awaitingStatus)
        return std::nullopt;
      if (target == XCB_NONE || !accepted)
      {
        Cancel();
        return DragEnd::Cancelled;
      }
      Send(drop, {source, 0, XCB_CURRENT_TIME, 0, 0});
      phase = Phase::Dropping;
      deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
      return std::nullopt;
    }
    if (phase == Phase::Dropping && finishedSeen)
      return finishedOk ? DragEnd::Dropped : DragEnd::Cancelled;
    return std::nullopt;
  }

  // Follows the pointer: enters, leaves and positions over XDND-aware windows.
  void Track(std::int16_t rootX, std::int16_t rootY)
  {
    const xcb_window_t under = AwareWindowAt();
    if (under != target)
    {
      // The old target has to be told before target and messageTo change, because Send addresses
      // its message from both.
      if (target != XCB_NONE)
        Send(leave, {source, 0, 0, 0, 0});
      target = under;
      messageTo = ProxyOf(target);
      accepted = false;
      awaitingStatus = false;
      // Forgetting the last position makes the new target get one at once, even if the pointer
      // stands still.
      lastX = lastY = -1;
      // The protocol version travels in the top byte: a version 4 target gets 4 << 24 =
      // 0x04000000. Bit 0 stays clear, which says that the types offered are all in this message.
      if (target != XCB_NONE)
        Send(enter, {source, std::min(kXdndVersion, targetVersion) << 24, uriListType, 0, 0});
    }
    // Only one position is in flight at a time. Moves made before the status arrives are not
    // queued; the next round after it sends the pointer's place at that time.
    if (target != XCB_NONE && !awaitingStatus && (rootX != lastX || rootY != lastY))
    {
      // x fills the high half and y the low: (300, 200) becomes 0x012C00C8. Going through uint16_t
      // keeps a negative y from spreading its sign bits over x.
      Send(position,
           {source, 0, std::uint32_t(std::uint16_t(rootX)) << 16 | std::uint16_t(rootY), XCB_CURRENT_TIME, actionCopy});
      awaitingStatus = true;
      lastX = rootX;
      lastY = rootY;
    }
  }

  void FindEscapeKeys()
  {
    const xcb_setup_t* setup = xcb_get_setup(x);
    const std::uint8_t first = setup->min_keycode;
    const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    auto mapping = Owned(xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, first, count), nullptr));
    if (mapping == nullptr || mapping->keysyms_per_keycode == 0)
      return;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int key = 0; key < count; ++key)
      if (keysyms[key * mapping->keysyms_per_keycode] == kEscapeKeysym)
        escapeKeys.push_back(first + key);
  }

  bool EscapeDown()
  {
    if (escapeKeys.empty())
      return false;
    auto keymap = Owned(xcb_query_keymap_reply(x, xcb_query_keymap(x), nullptr));
    return keymap != nullptr && std::any_of(escapeKeys.begin(), escapeKeys.end(), [&](int code) {
             return (keymap->keys[code / 8] & (1u << (code % 8))) != 0;
           });
  }

  // True when the event belongs to this drag.
  bool Answers(const xcb_generic_event_t& event)
  {
    const std::uint8_t type = event.response_type & 0x7F;
    if (type == XCB_SELECTION_REQUEST)
    {
      const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(event);
      if (request.owner != source)
        return false;
      Answer(request);
      return true;
    }
    if (type != XCB_CLIENT_MESSAGE)
      return false;
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    const std::uint32_t* data = message.data.data32;
    if (message.window != source || (message.type != status && message.type != finished))
      return false;
    if (message.type == status && data[0] == target && phase != Phase::Dropping)
    {
      accepted = (data[1] & 1u) != 0;
      awaitingStatus = false;
    }
    else if (message.type == finished && data[0] == target && phase == Phase::Dropping)
    {
      finishedSeen = true;
      // Version 5 reports success in bit 0; earlier versions do not.
      finishedOk = targetVersion < 5 || (data[1] & 1u) != 0;
    }
    return true; // a late answer of an earlier target is this drag's too
  }

  // Reads the first 32-bit item of a property. A missing property, another type or a failed
  // request all give 0, which callers take as "not set".
  std::uint32_t Property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
  {
    auto reply = Owned(xcb_get_property_reply(x, xcb_get_property(x, 0, window, name, type, 0, 1), nullptr));
    if (reply == nullptr || xcb_get_property_value_length(reply.get()) < 4)
      return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  }

  // The outermost XDND-aware window on the pointer's path down from the root.
  xcb_window_t AwareWindowAt()
  {
    xcb_window_t window = root;
    for (int depth = 0; depth < 64; ++depth)
    {
      auto pointer = Owned(xcb_query_pointer_reply(x, xcb_query_pointer(x, window), nullptr));
      if (pointer == nullptr || pointer->child == XCB_NONE)
        return XCB_NONE;
      window = pointer->child;
      const std::uint32_t version = Property(window, aware, XCB_ATOM_ATOM);
      if (version >= 3 && window != source)
      {
        targetVersion = version;
        return window;
      }
    }
    return XCB_NONE;
  }

  // XdndProxy: messages go to the window named there when it names itself too.
  xcb_window_t ProxyOf(xcb_window_t window)
  {
    if (window == XCB_NONE)
      return XCB_NONE;
    const xcb_window_t named = Property(window, proxy, XCB_ATOM_WINDOW);
    // A leftover property can name a window that is gone; that one no longer names itself, so
    // messages go to the window itself.
    return named != XCB_NONE && Property(named, proxy, XCB_ATOM_WINDOW) == named ? named : window;
  }

  void Send(xcb_atom_t type, std::array<std::uint32_t, 5> data)
  {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    // The event still names the real target even when it is delivered to the proxy.
    message.window = target;
    message.type = type;
    std::memcpy(message.data.data32, data.data(), sizeof message.data.data32);
    xcb_send_event(x, 0, messageTo, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(x);
  }

  void Answer(const xcb_selection_request_event_t& request)
  {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    // A property of none tells the requestor that the request is refused; it stays so for every
    // type but the URI list.
    notify.property = XCB_NONE;
    if (request.selection == selection && request.target == uriListType)
    {
      // Older requestors may leave the property unset; the convention is then to use the target
      // atom as its name. The data is stored before the notify, so it is there when the requestor
      // looks.
      const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
      xcb_change_property(x, XCB_PROP_MODE_REPLACE, request.requestor, property, uriListType, 8,
                          static_cast<std::uint32_t>(uriList.size()), uriList.data());
      notify.property = property;
    }
    xcb_send_event(x, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(x);
  }

  xcb_connection_t* x;
  std::string uriList;
  std::vector<int> escapeKeys;
  Phase phase = Phase::Tracking;
  std::chrono::steady_clock::time_point deadline;
  xcb_atom_t aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0, selection = 0,
             actionCopy = 0, uriListType = 0, proxy = 0;
  xcb_window_t root = 0;
  xcb_window_t source = 0;
  xcb_window_t target = XCB_NONE;
  xcb_window_t messageTo = XCB_NONE;
  std::uint32_t targetVersion = kXdndVersion;
  bool accepted = false;
  bool awaitingStatus = false;
  bool finishedSeen = false;
  bool finishedOk = false;
  std::int16_t lastX = -1;
  std::int16_t lastY = -1;
};

std::string FileUriList(const std::vector<std::string>& paths)
{
  static const char hex[] = "0123456789ABCDEF";
  std::string list;
  for (const std::string& path : paths)
  {
    list += "file://";
    for (const unsigned char c : path)
    {
      const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_' || c == '.' || c == '~' || c == '/';
      if (plain)
      {
        list += static_cast<char>(c);
      }
      else
      {
        list += '%';
        list += hex[c >> 4];
        list += hex[c & 0xF];
      }
    }
    list += "\r\n";
  }
  return list;
}

XdndDragDrop::XdndDragDrop(X11WindowSystem& windowSystem) : windows(windowSystem)
{
  windows.SetEventFilter([this](const xcb_generic_event_t& event) { return Take(event); });
}

XdndDragDrop::~XdndDragDrop()
{
  if (session != nullptr)
  {
    session->Cancel();
    Stop();
  }
  windows.SetEventFilter(nullptr);
}

bool XdndDragDrop::DragFile(const std::string& pathUtf8, DragEnded whenEnded)
{
  if (ticking != nullptr || session != nullptr || !IsAbsoluteFilePath(pathUtf8) || windows.Connection() == nullptr)
    return false;
  timer = Timers().SetThreadTimer(kTickMs, &XdndDragDrop::OnTick);
  if (timer == 0)
    return false;
  session = std::make_unique<Session>(windows.Connection(), FileUriList({pathUtf8}));
  onEnd = std::move(whenEnded);
  ticking = this;
  return true;
}

void XdndDragDrop::OnTick(TimerId id)
{
  if (ticking != nullptr && ticking->timer == id)
    ticking->Tick();
}

void XdndDragDrop::Tick()
{
  if (const std::optional<DragEnd> end = session->Step())
  {
    End(*end);
    return;
  }
  // The step's replies may have brought the target's answers into the
  // connection's queue, where its descriptor no longer tells of them.
  windows.ProcessEvents();
}

bool XdndDragDrop::Take(const xcb_generic_event_t& event)
{
  if (session == nullptr)
    return false;
  std::optional<DragEnd> end;
  const bool taken = session->Take(event, end);
  if (end)
    End(*end);
  return taken;
}

void XdndDragDrop::Stop()
{
  Timers().KillThreadTimer(timer);
  timer = 0;
  session.reset(); // its window goes, and the selection with it
  if (ticking == this)
    ticking = nullptr;
}

void XdndDragDrop::End(DragEnd end)
{
  // Over before it is told: the callback may start the next drag.
  Stop();
  const DragEnded told = std::move(onEnd);
  onEnd = nullptr;
  if (told)
    told(end);
}

} // namespace platform::linuxos
