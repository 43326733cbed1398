#include "platform/linux/X11WindowSystem.h"

#include "platform/TimerService.h"
#include "platform/linux/XcbReply.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace platform::linuxos
{
namespace
{

bool LooksLikeXid(WindowHandle window)
{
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

// Window timers on thread timers: thread timer id -> (window system, window, id).
struct TimerTarget
{
  X11WindowSystem* system;
  WindowHandle window;
  std::uintptr_t id;
};
std::mutex timerTargetsLock;
std::map<std::uintptr_t, TimerTarget>& TimerTargets()
{
  static std::map<std::uintptr_t, TimerTarget> targets;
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
    const double dpi = std::strtod(line.c_str() + 8, nullptr);
    if (dpi >= 24.0 && dpi <= 960.0)
      return static_cast<std::uint32_t>(dpi + 0.5);
  }
  return 0;
}

// The system's static text control and its styles.
// The X server's own font: every server has it, whatever fonts are installed.
constexpr char kTextFont[] = "fixed";
constexpr int kTextMargin = 8;
// One text item of PolyText8 holds at most 254 characters.
constexpr std::size_t kLongestTextItem = 254;

// The control's UTF-8 text as the font's Latin-1, in lines of at most
// `columns` characters: broken at its line ends, wrapped between words.
std::vector<std::string> TextLines(const std::string& utf8, std::size_t columns)
{
  std::string latin1;
  for (std::size_t i = 0; i < utf8.size();)
  {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::uint32_t code = lead < 0x80 ? lead : lead & (0x3Fu >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    i += length;
    if (code != '\r')
      latin1 += code < 0x100 && (code >= 0x20 || code == '\n') ? static_cast<char>(code) : '?';
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= latin1.size())
  {
    std::size_t end = latin1.find('\n', start);
    if (end == std::string::npos)
      end = latin1.size();
    std::string paragraph = latin1.substr(start, end - start);
    start = end + 1;
    do
    {
      std::size_t cut = paragraph.size();
      if (cut > columns)
      {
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
std::uint32_t KeysymOfVirtualKey(WParam virtualKey)
{
  if (virtualKey >= 'A' && virtualKey <= 'Z')
    return static_cast<std::uint32_t>(virtualKey - 'A' + 'a');
  if ((virtualKey >= '0' && virtualKey <= '9') || virtualKey == ' ')
    return static_cast<std::uint32_t>(virtualKey);
  if (virtualKey >= 0x70 && virtualKey <= 0x7B) // F1..F12
    return static_cast<std::uint32_t>(0xFFBE + (virtualKey - 0x70));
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
    connectionTried = true;
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0')
    {
      xcb_connection_t* opened = xcb_connect(nullptr, &screenNumber);
      if (xcb_connection_has_error(opened) == 0)
        connection = opened;
      else
        xcb_disconnect(opened);
      // The owner's loop wakes for X events too (the text controls' exposures).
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
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
    xcb_screen_next(&screens);
  return screens.rem > 0 ? screens.data->root : 0;
}

bool X11WindowSystem::RegisterWindowClass(const WindowClass& windowClass)
{
  std::lock_guard guard(lock);
  if (windowClass.name.empty() || windowClass.procedure == nullptr || classes.count(windowClass.name) != 0)
    return false;
  classes.emplace(windowClass.name, windowClass);
  return true;
}

// The window's attributes; null without a display or when it is no X window.
XcbReply<xcb_get_window_attributes_reply_t> X11WindowSystem::Attributes(WindowHandle window)
{
  xcb_connection_t* x = Connection();
  if (x == nullptr || !LooksLikeXid(window))
    return Owned<xcb_get_window_attributes_reply_t>(nullptr);
  return Owned(xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, Xid(window)), nullptr));
}

bool X11WindowSystem::IsXWindow(WindowHandle window)
{
  return Attributes(window) != nullptr;
}

WindowHandle X11WindowSystem::Create(const WindowSpec& spec)
{
  WindowClass windowClass;
  {
    std::lock_guard guard(lock);
    auto found = classes.find(spec.className);
    if (found == classes.end())
      return nullptr;
    windowClass = found->second;
  }
  const bool child = (spec.style & kWsChild) != 0;
  if (child && spec.parent == nullptr)
    return nullptr;

  if (spec.parent != nullptr && !IsXWindow(spec.parent))
    return nullptr;
  XWindowSpec made;
  made.parent = spec.parent;
  made.area = Rect{spec.x, spec.y, spec.x + spec.width, spec.y + spec.height};
  made.child = child;
  made.background = windowClass.background;
  made.parentBackground = !windowClass.background;
  made.title = spec.title;
  const WindowHandle handle = MakeXWindow(made);
  if (handle == nullptr)
    return nullptr;
  {
    std::lock_guard guard(lock);
    Window& record = windows[handle];
    record.className = spec.className;
    record.procedure = windowClass.procedure;
  }
  // WM_CREATE before the window shows, as CreateWindowExW sends it; -1 refuses the window.
  if (windowClass.procedure(handle, kWmCreate, 0, 0) == -1)
  {
    Destroy(handle);
    return nullptr;
  }
  if ((spec.style & kWsVisible) != 0)
  {
    xcb_map_window(connection, Xid(handle));
    xcb_flush(connection);
    DrawText(handle);
  }
  return handle;
}

WindowHandle X11WindowSystem::MakeXWindow(const XWindowSpec& spec)
{
  xcb_connection_t* x = Connection();
  if (x == nullptr || (spec.parent != nullptr && !IsXWindow(spec.parent)))
    return nullptr;
  const std::uint32_t parent = spec.parent != nullptr ? Xid(spec.parent) : Root();
  const std::uint32_t id = xcb_generate_id(x);
  std::uint32_t mask = XCB_CW_EVENT_MASK;
  std::vector<std::uint32_t> values;
  if (spec.parentBackground)
  {
    // The text lies on the parent's own background, as a dialog's does.
    mask |= XCB_CW_BACK_PIXMAP;
    values.push_back(XCB_BACK_PIXMAP_PARENT_RELATIVE);
  }
  else if (spec.background)
  {
    // A TrueColor pixel, as every current X server's default visual has.
    const Rgb& rgb = *spec.background;
    mask |= XCB_CW_BACK_PIXEL;
    values.push_back(std::uint32_t(rgb.red) << 16 | std::uint32_t(rgb.green) << 8 | rgb.blue);
  }
  values.push_back(XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_FOCUS_CHANGE);
  const auto width = static_cast<std::uint16_t>(spec.area.Width() > 0 ? spec.area.Width() : 1);
  const auto height = static_cast<std::uint16_t>(spec.area.Height() > 0 ? spec.area.Height() : 1);
  if (!Accepted(x, xcb_create_window_checked(x, XCB_COPY_FROM_PARENT, id, parent,
                                             static_cast<std::int16_t>(spec.area.left),
                                             static_cast<std::int16_t>(spec.area.top), width, height, 0,
                                             XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values.data())))
    return nullptr;
  if (!spec.title.empty())
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(spec.title.size()), spec.title.data());
  if (spec.child)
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
  return Handle(id);
}

namespace
{
constexpr Rgb kEditorBackground{241, 238, 230};
constexpr std::uintptr_t kMouseDragTimer = 1;
constexpr std::uint32_t kMouseDragPeriodMs = 16;
} // namespace

WindowHandle X11WindowSystem::CreateEditorWindow(WindowHandle parent, std::int32_t width, std::int32_t height,
                                                 ModuleHandle, WindowCallbacks callbacks)
{
  if (parent == nullptr)
    return nullptr;
  XWindowSpec spec;
  spec.parent = parent;
  spec.area = Rect{0, 0, width, height};
  spec.child = true;
  spec.background = kEditorBackground;
  const WindowHandle handle = MakeXWindow(spec);
  if (handle == nullptr)
    return nullptr;
  std::lock_guard guard(lock);
  Window& record = windows[handle];
  record.editor = true;
  record.callbacks = std::move(callbacks);
  return handle;
}

WindowHandle X11WindowSystem::CreateParkingWindow(ModuleHandle)
{
  XWindowSpec spec;
  spec.area = Rect{0, 0, 16, 16};
  spec.background = kEditorBackground;
  const WindowHandle handle = MakeXWindow(spec);
  if (handle == nullptr)
    return nullptr;
  std::lock_guard guard(lock);
  windows[handle];
  return handle;
}

WindowHandle X11WindowSystem::CreateNotice(WindowHandle parent, const Rect& area, const std::string& text)
{
  if (parent == nullptr)
    return nullptr;
  XWindowSpec spec;
  spec.parent = parent;
  spec.area = area;
  spec.child = true;
  spec.parentBackground = true;
  spec.title = text;
  const WindowHandle handle = MakeXWindow(spec);
  if (handle == nullptr)
    return nullptr;
  {
    std::lock_guard guard(lock);
    Window& record = windows[handle];
    record.staticText = true;
    record.centred = true;
    record.text = text;
  }
  xcb_map_window(connection, Xid(handle));
  xcb_flush(connection);
  DrawText(handle);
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
  DrawText(window);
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

bool X11WindowSystem::PassKeyToHost(WindowHandle window, std::uint32_t virtualKey, bool pressed)
{
  // Queued, as a Windows host's message loop sees the keys posted to its
  // thread: the host hears the key after the call that handed it on.
  {
    std::lock_guard guard(lock);
    if (windows.count(window) == 0)
      return false;
    posted.push_back(
        Posted{window, 0, 0, 0, [this, window, virtualKey, pressed] { ForwardKey(window, pressed, virtualKey); }});
  }
  const std::uint64_t one = 1;
  return wakeUp >= 0 && ::write(wakeUp, &one, sizeof one) == sizeof one;
}

bool X11WindowSystem::BeginMouseDrag(WindowHandle window, std::function<void()> step)
{
  {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end() || !found->second.editor)
      return false;
  }
  if (!SetWindowTimer(window, kMouseDragTimer, kMouseDragPeriodMs))
    return false;
  std::lock_guard guard(lock);
  windows[window].dragStep = std::move(step);
  return true;
}

bool X11WindowSystem::EndMouseDrag(WindowHandle window)
{
  {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end() || !found->second.editor)
      return false;
    found->second.dragStep = nullptr;
  }
  return KillWindowTimer(window, kMouseDragTimer);
}

void X11WindowSystem::OnWindowTimer(WindowHandle window, std::uintptr_t id)
{
  std::function<void()> step;
  {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end())
      return;
    if (found->second.procedure == nullptr)
      step = found->second.dragStep; // a copy: the step may end the drag
  }
  if (step)
    step();
  else
    Deliver(window, kWmTimer, id, 0);
}

bool X11WindowSystem::Destroy(WindowHandle window)
{
  // The window and its descendants among ours get WM_DESTROY, parent first.
  std::vector<WindowHandle> doomed;
  {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end() || found->second.destroying)
      return false;
    doomed.push_back(window);
    for (const auto& [handle, record] : windows)
      if (!record.destroying && handle != window && IsChild(window, handle))
        doomed.push_back(handle);
    for (WindowHandle handle : doomed)
      windows[handle].destroying = true;
  }
  for (WindowHandle handle : doomed)
  {
    std::vector<std::uintptr_t> timers;
    WindowProc procedure = nullptr;
    std::function<void()> destroyed;
    {
      std::lock_guard guard(lock);
      auto found = windows.find(handle);
      if (found == windows.end())
        continue;
      for (const auto& [id, threadTimer] : found->second.timers)
        timers.push_back(id);
      procedure = found->second.procedure;
      destroyed = std::move(found->second.callbacks.destroyed);
    }
    for (std::uintptr_t id : timers)
      KillWindowTimer(handle, id);
    if (procedure != nullptr)
      procedure(handle, kWmDestroy, 0, 0);
    else if (destroyed)
      destroyed();
    std::lock_guard guard(lock);
    windows.erase(handle);
  }
  if (connection != nullptr)
  {
    xcb_destroy_window(connection, Xid(window));
    xcb_flush(connection);
  }
  return true;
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
  auto geometry = Owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, Xid(window)), nullptr));
  const std::uint32_t parent = newParent != nullptr ? Xid(newParent) : Root();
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
  if (tree == nullptr || tree->parent == tree->root || tree->parent == XCB_NONE)
    return nullptr;
  return Handle(tree->parent);
}

bool X11WindowSystem::IsChild(WindowHandle ancestor, WindowHandle window)
{
  if (ancestor == nullptr || ancestor == window)
    return false;
  for (WindowHandle above = GetParent(window); above != nullptr; above = GetParent(above))
    if (above == ancestor)
      return true;
  return false;
}

bool X11WindowSystem::Show(WindowHandle window, bool show)
{
  auto attributes = Attributes(window);
  if (attributes == nullptr)
    return false;
  xcb_connection_t* x = connection;
  if (show)
    xcb_map_window(x, Xid(window));
  else
    xcb_unmap_window(x, Xid(window));
  xcb_flush(x);
  return attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

bool X11WindowSystem::IsVisible(WindowHandle window)
{
  auto attributes = Attributes(window);
  // Viewable: the window and all its ancestors are mapped.
  return attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool X11WindowSystem::SetPosition(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height, std::uint32_t flags)
{
  xcb_connection_t* c = Connection();
  if (c == nullptr || !LooksLikeXid(window))
    return false;
  std::uint16_t mask = 0;
  std::vector<std::uint32_t> values;
  if ((flags & kSwpNoMove) == 0)
  {
    mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
    values.push_back(static_cast<std::uint32_t>(x));
    values.push_back(static_cast<std::uint32_t>(y));
  }
  if ((flags & kSwpNoSize) == 0)
  {
    // X has no empty window: the smallest is one pixel.
    mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    values.push_back(static_cast<std::uint32_t>(width > 0 ? width : 1));
    values.push_back(static_cast<std::uint32_t>(height > 0 ? height : 1));
  }
  if (!Accepted(c, xcb_configure_window_checked(c, Xid(window), mask, values.data())))
    return false;
  if ((flags & kSwpShowWindow) != 0)
    xcb_map_window(c, Xid(window));
  if ((flags & kSwpHideWindow) != 0)
    xcb_unmap_window(c, Xid(window));
  xcb_flush(c);
  return true;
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

void X11WindowSystem::DrawText(WindowHandle window)
{
  std::string text;
  bool centred = false;
  {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end() || !found->second.staticText)
      return;
    text = found->second.text;
    centred = found->second.centred;
  }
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
  const int width = geometry->width;
  const auto columns = static_cast<std::size_t>(std::max(1, (width - 2 * kTextMargin) / charWidth));
  int baseline = kTextMargin + ascent;
  for (const std::string& line : TextLines(text, std::min(columns, kLongestTextItem)))
  {
    if (!line.empty())
    {
      const int lineWidth = static_cast<int>(line.size()) * charWidth;
      const int left = centred ? std::max(0, (width - lineWidth) / 2) : kTextMargin;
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

WindowProc X11WindowSystem::ProcedureOf(WindowHandle window)
{
  std::lock_guard guard(lock);
  auto found = windows.find(window);
  return found != windows.end() ? found->second.procedure : nullptr;
}

bool X11WindowSystem::Post(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
{
  {
    std::lock_guard guard(lock);
    if (windows.count(window) == 0)
      return false;
    posted.push_back(Posted{window, message, wParam, lParam, nullptr});
  }
  const std::uint64_t one = 1;
  return wakeUp >= 0 && ::write(wakeUp, &one, sizeof one) == sizeof one;
}

LResult X11WindowSystem::Deliver(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
{
  WindowProc procedure = ProcedureOf(window);
  return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

LResult X11WindowSystem::DefaultProc(WindowHandle, std::uint32_t, WParam, LParam)
{
  return 0;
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
    Posted message{};
    {
      std::lock_guard guard(lock);
      if (posted.empty())
        break;
      message = posted.front();
      posted.pop_front();
    }
    if (message.run)
    {
      message.run();
      continue;
    }
    if (message.message == kWmKeyDown || message.message == kWmKeyUp)
      ForwardKey(message.window, message.message == kWmKeyDown, message.wParam);
    Deliver(message.window, message.message, message.wParam, message.lParam);
  }
  // The browser paints and sizes itself; the text controls paint here.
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
    if ((event->response_type & 0x7F) == XCB_EXPOSE)
    {
      const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
      if (expose->count == 0)
        exposed.push_back(Handle(expose->window));
    }
    if (eventHandler)
      eventHandler(*event);
    std::free(event);
  }
  for (WindowHandle window : exposed)
    DrawText(window);
}

void X11WindowSystem::ForwardKey(WindowHandle window, bool press, WParam virtualKey)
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
    auto attributes = Attributes(above);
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
  eventHandler = std::move(handler);
}

void X11WindowSystem::SetEventFilter(EventFilter filter)
{
  eventFilter = std::move(filter);
}

void X11WindowSystem::OnThreadTimer(std::uintptr_t threadTimer)
{
  TimerTarget target{};
  {
    std::lock_guard guard(timerTargetsLock);
    auto found = TimerTargets().find(threadTimer);
    if (found == TimerTargets().end())
      return;
    target = found->second;
  }
  target.system->OnWindowTimer(target.window, target.id);
}

bool X11WindowSystem::SetWindowTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs)
{
  {
    std::lock_guard guard(lock);
    if (windows.count(window) == 0)
      return false;
  }
  KillWindowTimer(window, id); // setting an id again restarts it
  const TimerId threadTimer = Timers().SetThreadTimer(periodMs, &X11WindowSystem::OnThreadTimer);
  if (threadTimer == 0)
    return false;
  {
    std::lock_guard guard(timerTargetsLock);
    TimerTargets()[threadTimer] = TimerTarget{this, window, id};
  }
  std::lock_guard guard(lock);
  windows[window].timers[id] = threadTimer;
  return true;
}

bool X11WindowSystem::KillWindowTimer(WindowHandle window, std::uintptr_t id)
{
  std::uintptr_t threadTimer = 0;
  {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end() || found->second.timers.count(id) == 0)
      return false;
    threadTimer = found->second.timers[id];
    found->second.timers.erase(id);
  }
  {
    std::lock_guard guard(timerTargetsLock);
    TimerTargets().erase(threadTimer);
  }
  Timers().KillThreadTimer(threadTimer);
  return true;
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
