#include "platform/linux/X11WindowSystem.h"

#include "platform/TimerService.h"
#include "platform/linux/XcbReply.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace platform::linuxos
{
namespace
{

// X window ids fit in 29 bits; message-only windows are numbered above.
constexpr std::uintptr_t kMessageOnlyBase = std::uintptr_t(1) << 40;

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

} // namespace

X11WindowSystem::X11WindowSystem() : wakeUp(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

X11WindowSystem::~X11WindowSystem()
{
  for (xcb_generic_event_t* event : handedOn)
    std::free(event);
  if (connection != nullptr)
    xcb_disconnect(connection);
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

ModuleHandle X11WindowSystem::ExecutableModule()
{
  static void* executable = ::dlopen(nullptr, RTLD_LAZY);
  return static_cast<ModuleHandle>(executable);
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
  const bool child = (spec.style & kWsChild) != 0 && !spec.messageOnly;
  if (child && spec.parent == nullptr)
    return nullptr;

  WindowHandle handle = nullptr;
  if (spec.messageOnly)
  {
    std::lock_guard guard(lock);
    handle = reinterpret_cast<WindowHandle>(kMessageOnlyBase + nextMessageOnly++);
  }
  else
  {
    xcb_connection_t* x = Connection();
    if (x == nullptr || (spec.parent != nullptr && !IsXWindow(spec.parent)))
      return nullptr;
    const std::uint32_t parent = spec.parent != nullptr ? Xid(spec.parent) : Root();
    const std::uint32_t id = xcb_generate_id(x);
    std::uint32_t mask = XCB_CW_EVENT_MASK;
    std::vector<std::uint32_t> values;
    if (windowClass.background)
    {
      // A TrueColor pixel, as every current X server's default visual has.
      const Rgb& rgb = *windowClass.background;
      mask |= XCB_CW_BACK_PIXEL;
      values.push_back(std::uint32_t(rgb.red) << 16 | std::uint32_t(rgb.green) << 8 | rgb.blue);
    }
    values.push_back(XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_FOCUS_CHANGE);
    const auto width = static_cast<std::uint16_t>(spec.width > 0 ? spec.width : 1);
    const auto height = static_cast<std::uint16_t>(spec.height > 0 ? spec.height : 1);
    if (!Accepted(x,
                  xcb_create_window_checked(x, XCB_COPY_FROM_PARENT, id, parent, static_cast<std::int16_t>(spec.x),
                                            static_cast<std::int16_t>(spec.y), width, height, 0,
                                            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values.data())))
      return nullptr;
    if (!spec.title.empty())
      xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                          static_cast<std::uint32_t>(spec.title.size()), spec.title.data());
    handle = Handle(id);
  }
  {
    std::lock_guard guard(lock);
    Window& record = windows[handle];
    record.className = spec.className;
    record.procedure = windowClass.procedure;
    record.messageOnly = spec.messageOnly;
  }
  // WM_CREATE before the window shows, as CreateWindowExW sends it; -1 refuses the window.
  if (windowClass.procedure(handle, kWmCreate, 0, 0) == -1)
  {
    Destroy(handle);
    return nullptr;
  }
  if ((spec.style & kWsVisible) != 0 && !spec.messageOnly)
  {
    xcb_map_window(connection, Xid(handle));
    xcb_flush(connection);
  }
  return handle;
}

bool X11WindowSystem::Destroy(WindowHandle window)
{
  // The window and its descendants among ours get WM_DESTROY, parent first.
  std::vector<WindowHandle> doomed;
  bool messageOnly = false;
  {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found == windows.end())
      return false;
    messageOnly = found->second.messageOnly;
    doomed.push_back(window);
    if (!messageOnly)
      for (const auto& [handle, record] : windows)
        if (!record.messageOnly && handle != window && IsChild(window, handle))
          doomed.push_back(handle);
  }
  for (WindowHandle handle : doomed)
  {
    std::vector<std::uintptr_t> timers;
    WindowProc procedure = nullptr;
    {
      std::lock_guard guard(lock);
      auto found = windows.find(handle);
      if (found == windows.end())
        continue;
      for (const auto& [id, threadTimer] : found->second.timers)
        timers.push_back(id);
      procedure = found->second.procedure;
    }
    for (std::uintptr_t id : timers)
      KillWindowTimer(handle, id);
    procedure(handle, kWmDestroy, 0, 0);
    std::lock_guard guard(lock);
    windows.erase(handle);
  }
  if (!messageOnly && connection != nullptr)
  {
    xcb_destroy_window(connection, Xid(window));
    xcb_flush(connection);
  }
  return true;
}

bool X11WindowSystem::IsWindow(WindowHandle window)
{
  {
    std::lock_guard guard(lock);
    auto found = windows.find(window);
    if (found != windows.end() && found->second.messageOnly)
      return true;
  }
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

bool X11WindowSystem::SetUserData(WindowHandle window, void* data)
{
  std::lock_guard guard(lock);
  auto found = windows.find(window);
  if (found == windows.end())
    return false;
  found->second.userData = data;
  return true;
}

void* X11WindowSystem::UserData(WindowHandle window)
{
  std::lock_guard guard(lock);
  auto found = windows.find(window);
  return found != windows.end() ? found->second.userData : nullptr;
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
    posted.push_back(Posted{window, message, wParam, lParam});
  }
  const std::uint64_t one = 1;
  return wakeUp >= 0 && ::write(wakeUp, &one, sizeof one) == sizeof one;
}

LResult X11WindowSystem::Send(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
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
    Send(message.window, message.message, message.wParam, message.lParam);
  }
  for (;;)
  {
    xcb_generic_event_t* event = nullptr;
    {
      std::lock_guard guard(lock);
      if (!handedOn.empty())
      {
        event = handedOn.front();
        handedOn.pop_front();
      }
    }
    if (event == nullptr && connection != nullptr)
      event = xcb_poll_for_event(connection);
    if (event == nullptr)
      break;
    if (eventHandler)
      eventHandler(*event);
    std::free(event);
  }
}

void X11WindowSystem::SetEventHandler(EventHandler handler)
{
  eventHandler = std::move(handler);
}

void X11WindowSystem::HandOn(xcb_generic_event_t* event)
{
  if (event == nullptr)
    return;
  {
    std::lock_guard guard(lock);
    handedOn.push_back(event);
  }
  const std::uint64_t one = 1;
  if (wakeUp >= 0 && ::write(wakeUp, &one, sizeof one) != sizeof one)
  {
    // A full counter already wakes the loop.
  }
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
  target.system->Send(target.window, kWmTimer, target.id, 0);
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
  if (!IsXWindow(window))
    return 0;
  xcb_connection_t* x = connection;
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
