#include "platform/linux/X11WindowSystem.h"

#include "platform/linux/XcbReply.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace platform::linuxos
{
namespace
{

bool LooksLikeXid(WindowHandle window)
{
  // Judges by value alone: null and message-only handles are kept out of X requests, but a number
  // in range need not name a living window.
  const auto value = reinterpret_cast<std::uintptr_t>(window);
  return value != 0 && value < (std::uintptr_t(1) << 29);
}

// A checked request: true when the server accepted it.
bool Accepted(xcb_connection_t* connection, xcb_void_cookie_t cookie)
{
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  std::free(error);
  return error == nullptr;
}

// The editor's window and its parking window, under the browser: a TrueColor
// pixel, as every current X server's default visual has.
constexpr std::uint32_t kEditorBackground = 241u << 16 | 238u << 8 | 230u;
// The resize drag follows the mouse about sixty times a second.
constexpr std::uint32_t kMouseDragPeriodMs = 16;

// The timers of the running resize drags: the timer's callback knows only
// its id. UI thread.
struct DragTarget
{
  X11WindowSystem* system;
  WindowHandle window;
};
std::map<TimerId, DragTarget>& DragTargets()
{
  static std::map<TimerId, DragTarget> targets;
  return targets;
}

// "Xft.dpi:\t120" in the RESOURCE_MANAGER text; 0 when absent or malformed.
std::uint32_t XftDpi(const std::string& resources)
{
  std::size_t start = 0;
  while (start < resources.size())
  {
    std::size_t end = resources.find('\n', start);
    if (end == std::string::npos)
      end = resources.size();
    const std::string line = resources.substr(start, end - start);
    start = end + 1;
    if (line.rfind("Xft.dpi:", 0) != 0)
      continue;
    // Skips the 8 characters of the key; strtod passes over the tab. 95.7 becomes 96, while text
    // that is no number reads as 0, fails the range and lets the search go on.
    const double dpi = std::strtod(line.c_str() + 8, nullptr);
    if (dpi >= 24.0 && dpi <= 960.0)
      return static_cast<std::uint32_t>(dpi + 0.5);
  }
  return 0;
}

// The X server's own font: every server has it, whatever fonts are installed.
constexpr char kTextFont[] = "fixed";
constexpr int kTextMargin = 8;
// One text item of PolyText8 holds at most 254 characters.
constexpr std::size_t kLongestTextItem = 254;

// A notice's UTF-8 text as the font's Latin-1, in lines of at most
// `columns` characters: broken at its line ends, wrapped between words.
std::vector<std::string> TextLines(const std::string& utf8, std::size_t columns)
{
  std::string latin1;
  for (std::size_t i = 0; i < utf8.size();)
  {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the sequence length, and the next line keeps its payload bits. The bytes
    // C3 A9 have length 2: C3 & 1F is 3, then 3 << 6 | 29 gives E9, an e with an acute accent.
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::uint32_t code = lead < 0x80 ? lead : lead & (0x3Fu >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    i += length;
    // Dropping the carriage return makes CR LF one line end. Other control characters and codes
    // above FF become a question mark, so each still takes one column.
    if (code != '\r')
      latin1 += code < 0x100 && (code >= 0x20 || code == '\n') ? static_cast<char>(code) : '?';
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The <= lets empty text, and the end of text after a final line end, yield one empty line.
  while (start <= latin1.size())
  {
    std::size_t end = latin1.find('\n', start);
    if (end == std::string::npos)
      end = latin1.size();
    std::string paragraph = latin1.substr(start, end - start);
    start = end + 1;
    // Runs at least once so that a blank line is kept. The caller must pass at least one column,
    // since a cut of 0 would never shorten the paragraph.
    do
    {
      std::size_t cut = paragraph.size();
      if (cut > columns)
      {
        // The search includes the position just past the line: with 5 columns, "hello world" finds
        // the space at 5 and gives "hello" and "world". A word longer than the line is cut at the
        // width.
        cut = paragraph.rfind(' ', columns);
        if (cut == std::string::npos || cut == 0)
          cut = columns;
      }
      lines.push_back(paragraph.substr(0, cut));
      paragraph.erase(0, cut);
      if (!paragraph.empty() && paragraph[0] == ' ')
        paragraph.erase(0, 1);
    } while (!paragraph.empty());
  }
  return lines;
}

// The keysym of the key a virtual-key code names (US layout), 0 if none.
std::uint32_t KeysymOfVirtualKey(std::uint32_t virtualKey)
{
  if (virtualKey >= 'A' && virtualKey <= 'Z')
    return virtualKey - 'A' + 'a';
  if ((virtualKey >= '0' && virtualKey <= '9') || virtualKey == ' ')
    return virtualKey;
  if (virtualKey >= 0x70 && virtualKey <= 0x7B) // F1..F12
    return 0xFFBE + (virtualKey - 0x70);
  switch (virtualKey)
  {
  case 0x08: return 0xFF08; // BackSpace
  case 0x09: return 0xFF09; // Tab
  case 0x0D: return 0xFF0D; // Return
  case 0x1B: return 0xFF1B; // Escape
  case 0x21: return 0xFF55; // Prior
  case 0x22: return 0xFF56; // Next
  case 0x23: return 0xFF57; // End
  case 0x24: return 0xFF50; // Home
  case 0x25: return 0xFF51; // Left
  case 0x26: return 0xFF52; // Up
  case 0x27: return 0xFF53; // Right
  case 0x28: return 0xFF54; // Down
  case 0x2D: return 0xFF63; // Insert
  case 0x2E: return 0xFFFF; // Delete
  default: return 0;
  }
}

// The key code that gives `keysym` unshifted, 0 if none.
std::uint8_t KeyCodeOf(xcb_connection_t* x, std::uint32_t keysym)
{
  const xcb_setup_t* setup = xcb_get_setup(x);
  const std::uint8_t first = setup->min_keycode;
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
  auto mapping = Owned(xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, first, count), nullptr));
  if (mapping == nullptr || mapping->keysyms_per_keycode == 0)
    return 0;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  for (int key = 0; key < count; ++key)
    if (keysyms[key * mapping->keysyms_per_keycode] == keysym)
      return static_cast<std::uint8_t>(first + key);
  return 0;
}

} // namespace

X11WindowSystem::X11WindowSystem()
    : wakeUp(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), events(::epoll_create1(EPOLL_CLOEXEC))
{
  if (events >= 0 && wakeUp >= 0)
  {
    epoll_event readable{};
    readable.events = EPOLLIN;
    readable.data.fd = wakeUp;
    ::epoll_ctl(events, EPOLL_CTL_ADD, wakeUp, &readable);
  }
}

X11WindowSystem::~X11WindowSystem()
{
  // A drag's timer may outlive us in a timer service of its own: it finds
  // no target any more.
  std::erase_if(DragTargets(), [this](const auto& target) { return target.second.system == this; });
  if (connection != nullptr)
    xcb_disconnect(connection);
  if (events >= 0)
    ::close(events);
  if (wakeUp >= 0)
    ::close(wakeUp);
}

xcb_connection_t* X11WindowSystem::Connection()
{
  std::lock_guard guard(lock);
  if (!connectionTried)
  {
    // Set before the attempt, so a failed one is not repeated: later calls return null for good.
    connectionTried = true;
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0')
    {
      // A null name makes xcb read DISPLAY itself. The object it returns is non-null even when
      // connecting failed, so it must be tested, and disconnected to be freed.
      xcb_connection_t* opened = xcb_connect(nullptr, &screenNumber);
      if (xcb_connection_has_error(opened) == 0)
        connection = opened;
      else
        xcb_disconnect(opened);
      // The owner's loop wakes for X events too (the notices' exposures,
      // the host destroying our windows).
      if (connection != nullptr && events >= 0)
      {
        epoll_event readable{};
        readable.events = EPOLLIN;
        readable.data.fd = xcb_get_file_descriptor(connection);
        ::epoll_ctl(events, EPOLL_CTL_ADD, readable.data.fd, &readable);
      }
    }
  }
  return connection;
}

std::uint32_t X11WindowSystem::Root()
{
  xcb_connection_t* x = Connection();
  if (x == nullptr)
    return 0;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
  // Steps to the screen the display string asked for: for ":0.1" screenNumber is 1, so one step.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
    xcb_screen_next(&screens);
  return screens.rem > 0 ? screens.data->root : 0;
}

bool X11WindowSystem::IsXWindow(WindowHandle window)
{
  xcb_connection_t* x = Connection();
  if (x == nullptr || !LooksLikeXid(window))
    return false;
  return Owned(xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, Xid(window)), nullptr)) != nullptr;
}

WindowHandle X11WindowSystem::MakeXWindow(WindowHandle parent, const Rect& area, Kind kind)
{
  xcb_connection_t* x = Connection();
  if (x == nullptr || (parent != nullptr && !IsXWindow(parent)))
    return nullptr;
  const std::uint32_t id = xcb_generate_id(x);
  // A notice's text lies on its parent's own background; the editor's
  // window has the editor's until the browser covers it.
  const std::uint32_t values[] = {
      kind == Kind::Notice ? std::uint32_t(XCB_BACK_PIXMAP_PARENT_RELATIVE) : kEditorBackground,
      XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_FOCUS_CHANGE};
  const std::uint32_t mask = (kind == Kind::Notice ? XCB_CW_BACK_PIXMAP : XCB_CW_BACK_PIXEL) | XCB_CW_EVENT_MASK;
  const auto width = static_cast<std::uint16_t>(area.Width() > 0 ? area.Width() : 1);
  const auto height = static_cast<std::uint16_t>(area.Height() > 0 ? area.Height() : 1);
  if (!Accepted(x, xcb_create_window_checked(x, XCB_COPY_FROM_PARENT, id, parent != nullptr ? Xid(parent) : Root(),
                                             static_cast<std::int16_t>(area.left), static_cast<std::int16_t>(area.top),
                                             width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                             mask, values)))
    return nullptr;
  if (parent != nullptr)
  {
    // XEmbed's client information (protocol version 0, XEMBED_MAPPED), as
    // embedders read it from the window a plug-in creates in their parent
    // as soon as they see it: some refuse the editor without it.
    auto atom = Owned(xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 12, "_XEMBED_INFO"), nullptr));
    if (atom != nullptr)
    {
      const std::uint32_t info[2] = {0, 1};
      xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, atom->atom, atom->atom, 32, 2, info);
    }
    // A round trip, not a flush: once the window is made the server holds
    // the property, whoever asks for it.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  }
  const WindowHandle handle = Handle(id);
  windows[handle].kind = kind;
  return handle;
}

WindowHandle X11WindowSystem::CreateEditorWindow(WindowHandle parent, std::int32_t width, std::int32_t height,
                                                 ModuleHandle, WindowCallbacks callbacks)
{
  if (parent == nullptr)
    return nullptr;
  const WindowHandle handle = MakeXWindow(parent, Rect{0, 0, width, height}, Kind::Editor);
  if (handle != nullptr)
    windows[handle].callbacks = std::move(callbacks);
  return handle;
}

WindowHandle X11WindowSystem::CreateParkingWindow(ModuleHandle)
{
  return MakeXWindow(nullptr, Rect{0, 0, 16, 16}, Kind::Parking);
}

WindowHandle X11WindowSystem::CreateNotice(WindowHandle parent, const Rect& area, const std::string& text)
{
  if (parent == nullptr)
    return nullptr;
  const WindowHandle handle = MakeXWindow(parent, area, Kind::Notice);
  if (handle == nullptr)
    return nullptr;
  windows[handle].text = text;
  xcb_map_window(connection, Xid(handle));
  xcb_flush(connection);
  DrawNotice(handle);
  return handle;
}

bool X11WindowSystem::Place(WindowHandle window, const Rect& area)
{
  xcb_connection_t* c = Connection();
  if (c == nullptr || !LooksLikeXid(window))
    return false;
  // X has no empty window: the smallest is one pixel.
  const std::uint32_t values[] = {static_cast<std::uint32_t>(area.left), static_cast<std::uint32_t>(area.top),
                                  static_cast<std::uint32_t>(area.Width() > 0 ? area.Width() : 1),
                                  static_cast<std::uint32_t>(area.Height() > 0 ? area.Height() : 1)};
  const std::uint16_t mask =
      XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
  if (!Accepted(c, xcb_configure_window_checked(c, Xid(window), mask, values)))
    return false;
  xcb_flush(c);
  return true;
}

bool X11WindowSystem::SetBounds(WindowHandle window, const Rect& bounds)
{
  if (!Place(window, bounds))
    return false;
  // A notice's text is laid out anew for its new width; the editor's window
  // is covered by the browser, which paints itself.
  DrawNotice(window);
  return true;
}

bool X11WindowSystem::SetVisible(WindowHandle window, bool visible)
{
  if (!IsXWindow(window))
    return false;
  if (visible)
  {
    // On top of its siblings, as a window shown anew is.
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection, Xid(window), XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_map_window(connection, Xid(window));
  }
  else
  {
    xcb_unmap_window(connection, Xid(window));
  }
  xcb_flush(connection);
  return true;
}

void X11WindowSystem::Queue(std::function<void()> call)
{
  {
    std::lock_guard guard(lock);
    queued.push_back(std::move(call));
  }
  const std::uint64_t one = 1;
  if (wakeUp >= 0)
    static_cast<void>(::write(wakeUp, &one, sizeof one)); // full only with 2^64 - 1 waiting
}

bool X11WindowSystem::PassKeyToHost(WindowHandle window, std::uint32_t virtualKey, bool pressed)
{
  if (windows.count(window) == 0 || wakeUp < 0)
    return false;
  Queue([this, window, virtualKey, pressed] { ForwardKey(window, pressed, virtualKey); });
  return true;
}

bool X11WindowSystem::BeginMouseDrag(WindowHandle window, std::function<void()> step)
{
  auto found = windows.find(window);
  if (found == windows.end() || found->second.kind != Kind::Editor || found->second.going)
    return false;
  StopDrag(found->second); // a new drag replaces the one running
  const TimerId timer = Timers().SetThreadTimer(kMouseDragPeriodMs, &X11WindowSystem::OnDragTimer);
  if (timer == 0)
    return false;
  DragTargets()[timer] = DragTarget{this, window};
  found->second.dragTimer = timer;
  found->second.dragStep = std::move(step);
  return true;
}

bool X11WindowSystem::EndMouseDrag(WindowHandle window)
{
  auto found = windows.find(window);
  if (found == windows.end() || found->second.dragTimer == 0)
    return false;
  StopDrag(found->second);
  return true;
}

void X11WindowSystem::StopDrag(Window& window)
{
  if (window.dragTimer == 0)
    return;
  DragTargets().erase(window.dragTimer);
  Timers().KillThreadTimer(window.dragTimer);
  window.dragTimer = 0;
  window.dragStep = nullptr;
}

void X11WindowSystem::OnDragTimer(TimerId id)
{
  auto target = DragTargets().find(id);
  if (target == DragTargets().end())
    return;
  X11WindowSystem& system = *target->second.system;
  auto found = system.windows.find(target->second.window);
  if (found == system.windows.end())
    return;
  // A copy: the step may end the drag, or the window.
  const std::function<void()> step = found->second.dragStep;
  if (step)
    step();
}

bool X11WindowSystem::Destroy(WindowHandle window)
{
  auto found = windows.find(window);
  if (found == windows.end() || found->second.going)
    return false;
  // The window and its descendants among ours hear of it, parent first,
  // while they still exist.
  std::vector<WindowHandle> doomed{window};
  for (const auto& [handle, record] : windows)
    if (!record.going && handle != window && IsChild(window, handle))
      doomed.push_back(handle);
  Forget(doomed);
  // Already gone when the host destroyed it before we heard: nothing to undo.
  if (connection != nullptr)
    Accepted(connection, xcb_destroy_window_checked(connection, Xid(window)));
  return true;
}

void X11WindowSystem::Forget(const std::vector<WindowHandle>& gone)
{
  for (WindowHandle handle : gone)
    if (auto found = windows.find(handle); found != windows.end())
      found->second.going = true;
  for (WindowHandle handle : gone)
  {
    auto found = windows.find(handle);
    if (found == windows.end())
      continue;
    StopDrag(found->second);
    const std::function<void()> destroyed = std::move(found->second.callbacks.destroyed);
    if (destroyed)
      destroyed();
    windows.erase(handle);
  }
}

bool X11WindowSystem::IsWindow(WindowHandle window)
{
  return IsXWindow(window);
}

bool X11WindowSystem::SetParent(WindowHandle window, WindowHandle newParent)
{
  xcb_connection_t* x = Connection();
  if (!IsXWindow(window) || (newParent != nullptr && !IsXWindow(newParent)))
    return false;
  // The window keeps its x and y, now counted from the new parent's corner; if the geometry cannot
  // be read it goes to 0, 0.
  auto geometry = Owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, Xid(window)), nullptr));
  const std::uint32_t parent = newParent != nullptr ? Xid(newParent) : Root();
  // The server refuses a parent inside the window itself.
  const bool done = Accepted(
      x, xcb_reparent_window_checked(x, Xid(window), parent, geometry ? geometry->x : 0, geometry ? geometry->y : 0));
  xcb_flush(x);
  return done;
}

WindowHandle X11WindowSystem::GetParent(WindowHandle window)
{
  xcb_connection_t* x = Connection();
  if (x == nullptr || !LooksLikeXid(window))
    return nullptr;
  auto tree = Owned(xcb_query_tree_reply(x, xcb_query_tree(x, Xid(window)), nullptr));
  // A window directly under the root counts as having no parent, so walks up the tree end there.
  if (tree == nullptr || tree->parent == tree->root || tree->parent == XCB_NONE)
    return nullptr;
  return Handle(tree->parent);
}

bool X11WindowSystem::IsChild(WindowHandle ancestor, WindowHandle window)
{
  if (ancestor == nullptr || ancestor == window)
    return false;
  // Goes up one parent per round trip, so a descendant at any depth counts.
  for (WindowHandle above = GetParent(window); above != nullptr; above = GetParent(above))
    if (above == ancestor)
      return true;
  return false;
}

bool X11WindowSystem::IsVisible(WindowHandle window)
{
  xcb_connection_t* x = Connection();
  if (x == nullptr || !LooksLikeXid(window))
    return false;
  auto attributes = Owned(xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, Xid(window)), nullptr));
  // Viewable: the window and all its ancestors are mapped.
  return attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool X11WindowSystem::ClientRect(WindowHandle window, Rect& out)
{
  xcb_connection_t* x = Connection();
  if (x == nullptr || !LooksLikeXid(window))
    return false;
  auto geometry = Owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, Xid(window)), nullptr));
  if (geometry == nullptr)
    return false;
  out = Rect{0, 0, geometry->width, geometry->height};
  return true;
}

void X11WindowSystem::DrawNotice(WindowHandle window)
{
  auto found = windows.find(window);
  if (found == windows.end() || found->second.kind != Kind::Notice)
    return;
  const std::string text = found->second.text;
  xcb_connection_t* x = Connection();
  if (x == nullptr)
    return;
  auto geometry = Owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, Xid(window)), nullptr));
  if (geometry == nullptr)
    return;
  if (textFont == 0)
  {
    const std::uint32_t font = xcb_generate_id(x);
    if (!Accepted(x, xcb_open_font_checked(x, font, sizeof kTextFont - 1, kTextFont)))
      return;
    textFont = font;
    if (auto info = Owned(xcb_query_font_reply(x, xcb_query_font(x, font), nullptr)))
    {
      charWidth = static_cast<std::uint16_t>(std::max<int>(1, info->max_bounds.character_width));
      ascent = static_cast<std::uint16_t>(std::max<int>(0, info->font_ascent));
      lineHeight = static_cast<std::uint16_t>(std::max<int>(1, info->font_ascent + info->font_descent));
    }
  }
  // A context of the window's own depth, whatever visual the host gave it.
  const std::uint32_t gc = xcb_generate_id(x);
  const std::uint32_t values[] = {0x000000, textFont};
  xcb_create_gc(x, gc, Xid(window), XCB_GC_FOREGROUND | XCB_GC_FONT, values);
  xcb_clear_area(x, 0, Xid(window), 0, 0, 0, 0);
  // Each line centred.
  const int width = geometry->width;
  const auto columns = static_cast<std::size_t>(std::max(1, (width - 2 * kTextMargin) / charWidth));
  int baseline = kTextMargin + ascent;
  for (const std::string& line : TextLines(text, std::min(columns, kLongestTextItem)))
  {
    if (!line.empty())
    {
      const int lineWidth = static_cast<int>(line.size()) * charWidth;
      const int left = std::max(0, (width - lineWidth) / 2);
      std::vector<std::uint8_t> item{static_cast<std::uint8_t>(line.size()), 0};
      item.insert(item.end(), line.begin(), line.end());
      xcb_poly_text_8(x, Xid(window), gc, static_cast<std::int16_t>(left), static_cast<std::int16_t>(baseline),
                      static_cast<std::uint32_t>(item.size()), item.data());
    }
    baseline += lineHeight;
  }
  xcb_free_gc(x, gc);
  xcb_flush(x);
}

void X11WindowSystem::ProcessEvents()
{
  std::uint64_t count = 0;
  if (wakeUp >= 0)
    while (::read(wakeUp, &count, sizeof count) == sizeof count)
    {
    }
  for (;;)
  {
    std::function<void()> call;
    {
      std::lock_guard guard(lock);
      if (queued.empty())
        break;
      call = std::move(queued.front());
      queued.pop_front();
    }
    call();
  }
  // The browser paints and sizes itself; the notices paint here.
  std::vector<WindowHandle> exposed;
  for (;;)
  {
    xcb_generic_event_t* event = connection != nullptr ? xcb_poll_for_event(connection) : nullptr;
    if (event == nullptr)
      break;
    if (eventFilter && eventFilter(*event))
    {
      std::free(event);
      continue;
    }
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_EXPOSE)
    {
      const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
      if (expose->count == 0)
        exposed.push_back(Handle(expose->window));
    }
    else if (type == XCB_DESTROY_NOTIFY)
    {
      // The host destroyed its window with ours inside (the server tells
      // of the inner windows first); our own Destroy has forgotten its
      // windows already.
      Forget({Handle(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window)});
    }
    if (eventHandler)
      eventHandler(*event);
    std::free(event);
  }
  for (WindowHandle window : exposed)
    DrawNotice(window);
}

void X11WindowSystem::ForwardKey(WindowHandle window, bool press, std::uint32_t virtualKey)
{
  xcb_connection_t* x = Connection();
  const std::uint32_t keysym = KeysymOfVirtualKey(virtualKey);
  if (x == nullptr || !LooksLikeXid(window) || keysym == 0)
    return;
  const std::uint8_t key = KeyCodeOf(x, keysym);
  if (key == 0)
    return;
  // A key typed in our window goes to the first window above it that a
  // client takes keys on, as the X server propagates the keyboard's events;
  // failing that, to the host's top-level window.
  const std::uint32_t mask = press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
  std::uint32_t target = 0;
  for (WindowHandle above = GetParent(window); above != nullptr; above = GetParent(above))
  {
    target = Xid(above);
    auto attributes = Owned(xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, target), nullptr));
    if (attributes != nullptr && (attributes->all_event_masks & mask) != 0)
      break;
  }
  if (target == 0)
    return;
  xcb_key_press_event_t event{};
  event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
  event.detail = key;
  event.time = XCB_CURRENT_TIME;
  event.root = Root();
  event.event = target;
  event.child = XCB_NONE;
  event.same_screen = 1;
  xcb_send_event(x, 0, target, mask, reinterpret_cast<const char*>(&event));
  xcb_flush(x);
}

void X11WindowSystem::SetEventHandler(EventHandler handler)
{
  // Stored without the lock, and ProcessEvents calls it without one, so set it on the thread that
  // runs the loop.
  eventHandler = std::move(handler);
}

void X11WindowSystem::SetEventFilter(EventFilter filter)
{
  eventFilter = std::move(filter);
}

std::uint32_t X11WindowSystem::DpiForWindow(WindowHandle window)
{
  return IsXWindow(window) ? ScreenDpi() : 0;
}

bool X11WindowSystem::WorkArea(Rect& out)
{
  xcb_connection_t* x = Connection();
  if (x == nullptr)
    return false;
  // The window manager's work area of the first desktop (x, y, width, height).
  auto atom = Owned(xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, 12, "_NET_WORKAREA"), nullptr));
  if (atom != nullptr && atom->atom != XCB_ATOM_NONE)
  {
    auto property =
        Owned(xcb_get_property_reply(x, xcb_get_property(x, 0, Root(), atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (property != nullptr && property->format == 32 && xcb_get_property_value_length(property.get()) >= 16)
    {
      const auto* area = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
      if (area[2] > 0 && area[3] > 0)
      {
        out = Rect{std::int32_t(area[0]), std::int32_t(area[1]), std::int32_t(area[0] + area[2]),
                   std::int32_t(area[1] + area[3])};
        return true;
      }
    }
  }
  auto geometry = Owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, Root()), nullptr));
  if (geometry == nullptr)
    return false;
  out = Rect{0, 0, geometry->width, geometry->height};
  return true;
}

std::uint32_t X11WindowSystem::ScreenDpi()
{
  xcb_connection_t* x = Connection();
  if (x == nullptr)
    return 0;
  auto property = Owned(xcb_get_property_reply(
      x, xcb_get_property(x, 0, Root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20), nullptr));
  if (property != nullptr)
  {
    const auto* text = static_cast<const char*>(xcb_get_property_value(property.get()));
    const std::uint32_t dpi =
        XftDpi(std::string(text, static_cast<std::size_t>(xcb_get_property_value_length(property.get()))));
    if (dpi != 0)
      return dpi;
  }
  return kDefaultDpi;
}

} // namespace platform::linuxos
