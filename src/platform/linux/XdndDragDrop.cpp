/*
 * Runs a file drag as a blocking loop on the caller's thread, which samples the pointer every few
 * milliseconds instead of waiting for input events. Each round tells the window under the pointer
 * where the drag is, reads that window's answers and then looks at Escape and the button. The
 * session's source window ties the conversation together: it owns the selection, and answers are
 * recognised by its id. Events that belong to others are handed to the window system in order, to
 * be dispatched at its next ProcessEvents. The session must outlive the drop, since the target
 * fetches the file list only then.
 */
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
#include <thread>

namespace platform::linuxos
{
namespace
{

constexpr std::uint32_t kXdndVersion = 5;
constexpr std::uint32_t kEscapeKeysym = 0xFF1B;

// One XDND conversation: the atoms, the source window that owns the
// selection, and the target under the pointer.
class XdndSession
{
public:
  // Needs an open connection, which DragFile checks first. All atom requests go out before the
  // first reply is read, so eleven atoms cost one round trip. A failed one becomes XCB_NONE.
  XdndSession(X11WindowSystem& windowSystem, std::string offered)
      : windows(windowSystem), x(windowSystem.Connection()), uriList(std::move(offered))
  {
    const char* names[] = {"XdndAware",    "XdndEnter",     "XdndPosition",   "XdndStatus",    "XdndLeave", "XdndDrop",
                           "XdndFinished", "XdndSelection", "XdndActionCopy", "text/uri-list", "XdndProxy"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
      cookies[i] = xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    // Same order as names: the reply to names[i] is stored through slots[i], so a new atom needs
    // an entry at the same place in both.
    xcb_atom_t* slots[] = {&aware,    &enter,     &position,   &status,      &leave, &drop,
                           &finished, &selection, &actionCopy, &uriListType, &proxy};
    for (std::size_t i = 0; i < std::size(names); ++i)
    {
      auto reply = Owned(xcb_intern_atom_reply(x, cookies[i], nullptr));
      *slots[i] = reply != nullptr ? reply->atom : XCB_NONE;
    }
    root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    source = xcb_generate_id(x);
    // Never mapped, so it does not show; it exists to own the selection and to receive the
    // target's messages. An input-only window must have depth 0 and border 0.
    xcb_create_window(x, 0, source, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    xcb_set_selection_owner(x, source, selection, XCB_CURRENT_TIME);
    xcb_flush(x);
  }
  ~XdndSession()
  {
    xcb_destroy_window(x, source); // gives the selection up too
    xcb_flush(x);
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

  // Answers selection requests and reads the target's replies; the
  // connection's other events go on to the window system, in their order.
  void Serve()
  {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x))
    {
      // An event taken here is freed here; HandOn takes ownership of the others.
      if (Take(*event))
        std::free(event);
      else
        windows.HandOn(event);
    }
  }

  // Drops on the target once it has answered the last position; true
  // when it took the file.
  bool Drop()
  {
    // Without a target nothing is awaited and accepted is false, so this ends at once without a
    // message.
    if (!WaitFor([this] { return !awaitingStatus; }) || !accepted)
    {
      Cancel();
      return false;
    }
    Send(drop, {source, 0, XCB_CURRENT_TIME, 0, 0});
    // The target requests the data between the drop and its finished message; WaitFor keeps
    // calling Serve, which answers that request.
    return WaitFor([this] { return finishedSeen; }) && finishedOk;
  }

  void Cancel()
  {
    if (target != XCB_NONE)
      Send(leave, {source, 0, 0, 0, 0});
    // With the target cleared, a second call sends nothing.
    target = XCB_NONE;
  }

  bool Accepted() const { return target != XCB_NONE && accepted; }

private:
  // True when the event belongs to this drag.
  bool Take(const xcb_generic_event_t& event)
  {
    // The top bit marks events sent by another client. A client message (33) arrives as 0xA1, and
    // the mask brings it back to 33.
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
    // A late status from a window already left must not count as the new target's answer.
    if (message.type == status && data[0] == target)
    {
      accepted = (data[1] & 1u) != 0;
      awaitingStatus = false;
    }
    else if (message.type == finished && data[0] == target)
    {
      finishedSeen = true;
      // Version 5 reports success in bit 0; earlier versions do not.
      finishedOk = targetVersion < 5 || (data[1] & 1u) != 0;
    }
    return true; // a late answer of an earlier target is this drag's too
  }

  template <class Condition>
  bool WaitFor(Condition done)
  {
    // A target that stops answering gives the drag up after five seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the first sleep, so one that already holds costs no delay.
    while (!done() && std::chrono::steady_clock::now() < deadline)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Serve();
    }
    return done();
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

  X11WindowSystem& windows;
  xcb_connection_t* x;
  std::string uriList;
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

} // namespace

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

// Asks the server for the keys held now, so it works whichever window has the keyboard focus. A
// failed reply counts as not pressed.
bool XdndDragDrop::EscapeDown()
{
  xcb_connection_t* x = windows.Connection();
  auto keymap = Owned(xcb_query_keymap_reply(x, xcb_query_keymap(x), nullptr));
  const xcb_setup_t* setup = xcb_get_setup(x);
  const std::uint8_t first = setup->min_keycode;
  const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
  auto mapping = Owned(xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, first, count), nullptr));
  if (keymap == nullptr || mapping == nullptr || mapping->keysyms_per_keycode == 0)
    return false;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  for (int key = 0; key < count; ++key)
  {
    const int code = first + key;
    // The first keysym of a key is its unshifted one. The key map holds one bit per keycode:
    // keycode 9 is bit 1 of keys[1].
    if (keysyms[key * mapping->keysyms_per_keycode] == kEscapeKeysym &&
        (keymap->keys[code / 8] & (1u << (code % 8))) != 0)
      return true;
  }
  return false;
}

DragResult XdndDragDrop::DragFile(const std::string& pathUtf8, std::uint32_t allowedEffects)
{
  xcb_connection_t* x = windows.Connection();
  // Copy is the only action offered to targets, so a caller that does not allow it is refused
  // before any window is made.
  if (x == nullptr || !IsAbsoluteFilePath(pathUtf8) || (allowedEffects & kDropEffectCopy) == 0)
    return {};

  XdndSession session(windows, FileUriList({pathUtf8}));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  for (;;)
  {
    auto pointer = Owned(xcb_query_pointer_reply(x, xcb_query_pointer(x, root), nullptr));
    if (pointer == nullptr)
    {
      session.Cancel();
      return {DragEnd::Cancelled, kDropEffectNone};
    }
    session.Track(pointer->root_x, pointer->root_y);
    session.Serve();

    // Escape cancels; letting the primary button go drops, as on Windows.
    if (EscapeDown())
    {
      session.Cancel();
      return {DragEnd::Cancelled, kDropEffectNone};
    }
    // The button state comes from the same reply as the position given to Track. Escape was tested
    // first, so it wins when both happen in one round.
    if ((pointer->mask & XCB_KEY_BUT_MASK_BUTTON_1) == 0)
    {
      if (!session.Drop())
        return {DragEnd::Cancelled, kDropEffectNone};
      return {DragEnd::Dropped, kDropEffectCopy};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

} // namespace platform::linuxos
