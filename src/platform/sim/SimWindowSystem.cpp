#include "platform/sim/SimWindowSystem.h"

#include <algorithm>

namespace platform::sim
{

namespace
{
constexpr std::uint32_t kMinimumTimerPeriod = 10;         // USER_TIMER_MINIMUM
constexpr std::uint32_t kMaximumTimerPeriod = 0x7FFFFFFF; // USER_TIMER_MAXIMUM
constexpr std::size_t kPumpLimit = 1'000'000;             // a message that re-posts itself forever
} // namespace

SimWindowSystem::SimWindowSystem(SimClock& schedule) : clock(schedule) {}

void SimWindowSystem::ForgetClasses()
{
  classes.clear();
}

SimWindowSystem::Window* SimWindowSystem::Find(WindowHandle window)
{
  const auto it = windows.find(window);
  return it == windows.end() ? nullptr : &it->second;
}

const SimWindowSystem::Window* SimWindowSystem::Find(WindowHandle window) const
{
  const auto it = windows.find(window);
  return it == windows.end() ? nullptr : &it->second;
}

WindowProc SimWindowSystem::ProcedureOf(const Window& window) const
{
  const auto it = classes.find(window.record.className);
  return it == classes.end() ? nullptr : it->second.procedure;
}

bool SimWindowSystem::RegisterWindowClass(const WindowClass& windowClass)
{
  if (windowClass.name.empty() || windowClass.procedure == nullptr || classes.count(windowClass.name) != 0)
    return false;
  classes[windowClass.name] = windowClass;
  return true;
}

bool SimWindowSystem::CreateFails()
{
  if (failingCreates <= 0)
    return false;
  --failingCreates;
  return true;
}

WindowHandle SimWindowSystem::Add(Window window)
{
  window.order = nextOrder++;
  const auto handle = reinterpret_cast<WindowHandle>(nextHandle);
  nextHandle += 4;
  windows.emplace(handle, std::move(window));
  std::lock_guard lock(postLock);
  live.insert(handle);
  return handle;
}

WindowHandle SimWindowSystem::CreateEditorWindow(WindowHandle parent, std::int32_t width, std::int32_t height,
                                                 ModuleHandle module, WindowCallbacks callbacks)
{
  if (Find(parent) == nullptr || CreateFails())
    return nullptr;
  Window window;
  window.record.role = WindowRole::Editor;
  window.record.parent = parent;
  window.record.width = window.record.paintedWidth = std::max(width, 0);
  window.record.height = window.record.paintedHeight = std::max(height, 0);
  window.record.instance = module != nullptr ? module : ExecutableHandle();
  window.callbacks = std::move(callbacks);
  return Add(std::move(window));
}

WindowHandle SimWindowSystem::CreateParkingWindow(ModuleHandle module)
{
  if (CreateFails())
    return nullptr;
  Window window;
  window.record.role = WindowRole::Parking;
  window.record.width = window.record.paintedWidth = 16;
  window.record.height = window.record.paintedHeight = 16;
  window.record.instance = module != nullptr ? module : ExecutableHandle();
  return Add(std::move(window));
}

WindowHandle SimWindowSystem::CreateNotice(WindowHandle parent, const Rect& area, const std::string& text)
{
  if (Find(parent) == nullptr || CreateFails())
    return nullptr;
  Window window;
  window.record.role = WindowRole::Notice;
  window.record.title = text;
  window.record.style = kWsVisible;
  window.record.parent = parent;
  window.record.x = area.left;
  window.record.y = area.top;
  window.record.width = window.record.paintedWidth = std::max(area.Width(), 0);
  window.record.height = window.record.paintedHeight = std::max(area.Height(), 0);
  window.record.instance = ExecutableHandle();
  return Add(std::move(window));
}

WindowHandle SimWindowSystem::CreateHostWindow(std::int32_t width, std::int32_t height, WindowHandle parent)
{
  if (parent != nullptr && Find(parent) == nullptr)
    return nullptr;
  Window window;
  window.record.style = kWsVisible;
  window.record.parent = parent;
  window.record.width = window.record.paintedWidth = std::max(width, 0);
  window.record.height = window.record.paintedHeight = std::max(height, 0);
  window.record.instance = ExecutableHandle();
  return Add(std::move(window));
}

bool SimWindowSystem::ResizeHostWindow(WindowHandle window, std::int32_t width, std::int32_t height)
{
  Window* found = Find(window);
  if (found == nullptr)
    return false;
  found->record.width = std::max(width, 0);
  found->record.height = std::max(height, 0);
  return true;
}

bool SimWindowSystem::MoveHostWindow(WindowHandle window, std::int32_t x, std::int32_t y)
{
  Window* found = Find(window);
  if (found == nullptr)
    return false;
  found->record.x = x;
  found->record.y = y;
  return true;
}

bool SimWindowSystem::SetBounds(WindowHandle window, const Rect& bounds)
{
  Window* found = Find(window);
  if (found == nullptr)
    return false;
  // Placed and painted anew, all of it.
  WindowRecord& record = found->record;
  record.x = bounds.left;
  record.y = bounds.top;
  record.width = record.paintedWidth = std::max(bounds.Width(), 0);
  record.height = record.paintedHeight = std::max(bounds.Height(), 0);
  return true;
}

bool SimWindowSystem::SetVisible(WindowHandle window, bool visible)
{
  Window* found = Find(window);
  if (found == nullptr)
    return false;
  found->record.style = visible ? (found->record.style | kWsVisible) : (found->record.style & ~kWsVisible);
  return true;
}

bool SimWindowSystem::PassKeyToHost(WindowHandle window, std::uint32_t virtualKey, bool pressed)
{
  if (Find(window) == nullptr)
    return false;
  passedKeys.push_back(PassedKey{window, virtualKey, pressed});
  return true;
}

bool SimWindowSystem::BeginMouseDrag(WindowHandle window, std::function<void()> step)
{
  Window* found = Find(window);
  if (found == nullptr || found->record.role != WindowRole::Editor || !SetWindowTimer(window, kMouseDragTimer, 16))
    return false;
  found->dragStep = std::move(step);
  return true;
}

bool SimWindowSystem::EndMouseDrag(WindowHandle window)
{
  Window* found = Find(window);
  if (found == nullptr || found->record.role != WindowRole::Editor)
    return false;
  found->dragStep = nullptr;
  return KillWindowTimer(window, kMouseDragTimer);
}

WindowHandle SimWindowSystem::Create(const WindowSpec& spec)
{
  if (CreateFails())
    return nullptr;
  if (classes.count(spec.className) == 0)
    return nullptr;
  Window window;
  WindowRecord& record = window.record;
  record.className = spec.className;
  record.title = spec.title;
  record.style = spec.style;
  record.exStyle = spec.exStyle;
  record.x = spec.x;
  record.y = spec.y;
  record.width = std::max(spec.width, 0);
  record.height = std::max(spec.height, 0);
  record.paintedWidth = record.width;
  record.paintedHeight = record.height;
  record.instance = spec.instance != nullptr ? spec.instance : ExecutableHandle();
  if (spec.parent != nullptr)
  {
    if (Find(spec.parent) == nullptr)
      return nullptr;
    record.parent = spec.parent;
  }
  else if ((spec.style & kWsChild) != 0)
  {
    return nullptr; // a child window needs a parent
  }
  return Add(std::move(window));
}

void SimWindowSystem::DestroyTree(WindowHandle window)
{
  // The window hears of it before its children, as on Windows.
  if (Window* found = Find(window))
  {
    found->destroying = true;
    if (const WindowProc procedure = ProcedureOf(*found))
    {
      procedure(window, kWmDestroy, 0, 0);
    }
    else if (found->callbacks.destroyed)
    {
      const std::function<void()> destroyed = std::move(found->callbacks.destroyed);
      destroyed();
    }
  }
  for (WindowHandle child : Children(window))
    DestroyTree(child);
  if (Window* found = Find(window))
  {
    for (const auto& [id, key] : found->timerKeys)
      clock.Cancel(key);
    windows.erase(window);
    std::lock_guard lock(postLock);
    live.erase(window);
  }
}

bool SimWindowSystem::Destroy(WindowHandle window)
{
  const Window* found = Find(window);
  if (found == nullptr || found->destroying)
    return false;
  DestroyTree(window);
  return true;
}

bool SimWindowSystem::IsWindow(WindowHandle window)
{
  return Find(window) != nullptr;
}

bool SimWindowSystem::SetParent(WindowHandle window, WindowHandle newParent)
{
  Window* found = Find(window);
  if (found == nullptr)
    return false;
  if (newParent != nullptr && (Find(newParent) == nullptr || newParent == window || IsChild(window, newParent)))
    return false;
  if (failingSetParents > 0)
  {
    --failingSetParents;
    return false;
  }
  found->record.parent = newParent;
  return true;
}

WindowHandle SimWindowSystem::GetParent(WindowHandle window)
{
  const Window* found = Find(window);
  return found == nullptr ? nullptr : found->record.parent;
}

bool SimWindowSystem::IsChild(WindowHandle ancestor, WindowHandle window)
{
  if (ancestor == nullptr)
    return false;
  for (const Window* found = Find(window); found != nullptr && found->record.parent != nullptr;
       found = Find(found->record.parent))
  {
    if (found->record.parent == ancestor)
      return true;
  }
  return false;
}

bool SimWindowSystem::Show(WindowHandle window, bool show)
{
  Window* found = Find(window);
  if (found == nullptr)
    return false;
  const bool wasVisible = (found->record.style & kWsVisible) != 0;
  found->record.style = show ? (found->record.style | kWsVisible) : (found->record.style & ~kWsVisible);
  return wasVisible;
}

bool SimWindowSystem::IsVisible(WindowHandle window)
{
  const Window* found = Find(window);
  if (found == nullptr)
    return false;
  for (; found != nullptr; found = found->record.parent != nullptr ? Find(found->record.parent) : nullptr)
  {
    if ((found->record.style & kWsVisible) == 0)
      return false;
  }
  return true;
}

bool SimWindowSystem::SetPosition(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height, std::uint32_t flags)
{
  Window* found = Find(window);
  if (found == nullptr)
    return false;
  WindowRecord& record = found->record;
  if ((flags & kSwpNoMove) == 0)
  {
    record.x = x;
    record.y = y;
  }
  if ((flags & kSwpNoSize) == 0)
  {
    const bool wider = record.width != std::max(width, 0);
    const bool taller = record.height != std::max(height, 0);
    record.width = std::max(width, 0);
    record.height = std::max(height, 0);
    const auto windowClass = classes.find(record.className);
    const std::uint32_t style = windowClass != classes.end() ? windowClass->second.style : 0;
    if ((wider && (style & kCsHRedraw) != 0) || (taller && (style & kCsVRedraw) != 0))
    {
      record.paintedWidth = record.width;
      record.paintedHeight = record.height;
    }
  }
  if ((flags & kSwpShowWindow) != 0)
    record.style |= kWsVisible;
  else if ((flags & kSwpHideWindow) != 0)
    record.style &= ~kWsVisible;
  return true;
}

bool SimWindowSystem::ClientRect(WindowHandle window, Rect& out)
{
  const Window* found = Find(window);
  if (found == nullptr)
    return false;
  out = Rect{0, 0, found->record.width, found->record.height};
  return true;
}

bool SimWindowSystem::Post(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
{
  std::lock_guard lock(postLock);
  if (live.count(window) == 0)
    return false;
  const PostedMessage posted{window, message, wParam, lParam};
  queue.push_back(posted);
  postLog.push_back(posted);
  return true;
}

LResult SimWindowSystem::Deliver(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
{
  const Window* found = Find(window);
  if (found == nullptr)
    return 0;
  const WindowProc procedure = ProcedureOf(*found);
  return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

LResult SimWindowSystem::DefaultProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
{
  defaultHandled.push_back(PostedMessage{window, message, wParam, lParam});
  return 0;
}

bool SimWindowSystem::SetWindowTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs)
{
  Window* found = Find(window);
  if (found == nullptr)
    return false;
  const std::uint32_t period = std::clamp(periodMs, kMinimumTimerPeriod, kMaximumTimerPeriod);
  auto& keys = found->timerKeys;
  if (const auto it = keys.find(id); it != keys.end())
    clock.Cancel(it->second); // setting an existing id restarts it
  keys[id] = clock.Schedule(period, [this, window, id] { FireWindowTimer(window, id); });
  found->record.timers[id] = period;
  return true;
}

bool SimWindowSystem::KillWindowTimer(WindowHandle window, std::uintptr_t id)
{
  Window* found = Find(window);
  if (found == nullptr)
    return false;
  const auto it = found->timerKeys.find(id);
  if (it == found->timerKeys.end())
    return false;
  clock.Cancel(it->second);
  found->timerKeys.erase(it);
  found->record.timers.erase(id);
  return true;
}

void SimWindowSystem::FireWindowTimer(WindowHandle window, std::uintptr_t id)
{
  const Window* found = Find(window);
  if (found == nullptr || found->timerKeys.count(id) == 0)
    return;
  if (found->record.role == WindowRole::Editor)
  {
    // A copy: the step may end the drag.
    if (const std::function<void()> step = found->dragStep)
      step();
    return;
  }
  Deliver(window, kWmTimer, id, 0);
}

std::optional<std::uint32_t> SimWindowSystem::TimerPeriod(WindowHandle window, std::uintptr_t id) const
{
  const Window* found = Find(window);
  if (found == nullptr)
    return std::nullopt;
  const auto it = found->record.timers.find(id);
  if (it == found->record.timers.end())
    return std::nullopt;
  return it->second;
}

bool SimWindowSystem::ScreenOrigin(WindowHandle window, Point& out)
{
  // The windows' positions added up to the top-level one (no frames).
  Point origin{0, 0};
  const Window* found = Find(window);
  if (found == nullptr)
    return false;
  for (; found != nullptr; found = found->record.parent != nullptr ? Find(found->record.parent) : nullptr)
  {
    origin.x += found->record.x;
    origin.y += found->record.y;
  }
  out = origin;
  return true;
}

std::uint32_t SimWindowSystem::DpiForWindow(WindowHandle window)
{
  if (!dpiFunctionAvailable)
    return 0;
  for (const Window* found = Find(window); found != nullptr;
       found = found->record.parent != nullptr ? Find(found->record.parent) : nullptr)
  {
    if (found->record.dpi)
      return *found->record.dpi;
    if (found->record.parent == nullptr)
      return systemDpi;
  }
  return 0;
}

bool SimWindowSystem::WorkArea(Rect& out)
{
  out = workArea;
  return true;
}

void SimWindowSystem::SetDpi(WindowHandle window, std::uint32_t dpi)
{
  if (Window* found = Find(window))
    found->record.dpi = dpi;
}

void SimWindowSystem::MoveToScreenOfDpi(WindowHandle window, std::uint32_t dpi)
{
  SetDpi(window, dpi);
  std::vector<WindowHandle> pending = Children(window);
  for (std::size_t i = 0; i < pending.size(); ++i)
  {
    const WindowHandle child = pending[i];
    const Window* found = Find(child);
    if (found == nullptr)
      continue;
    if (found->record.role == WindowRole::Editor)
    {
      if (const std::function<void()> changed = found->callbacks.scaleChanged)
        changed();
    }
    else
    {
      Deliver(child, kWmDpiChangedAfterParent, 0, 0);
    }
    const std::vector<WindowHandle> grandChildren = Children(child);
    pending.insert(pending.end(), grandChildren.begin(), grandChildren.end());
  }
}

std::size_t SimWindowSystem::Pump()
{
  std::size_t dispatched = 0;
  for (std::size_t taken = 0; taken < kPumpLimit; ++taken)
  {
    PostedMessage next;
    {
      std::lock_guard lock(postLock);
      if (queue.empty())
        break;
      next = queue.front();
      queue.pop_front();
    }
    if (const Window* found = Find(next.window))
    {
      if (const WindowProc procedure = ProcedureOf(*found))
      {
        procedure(next.window, next.message, next.wParam, next.lParam);
        ++dispatched;
      }
    }
  }
  return dispatched;
}

bool SimWindowSystem::PumpOne()
{
  PostedMessage next;
  {
    std::lock_guard lock(postLock);
    if (queue.empty())
      return false;
    next = queue.front();
    queue.pop_front();
  }
  if (const Window* found = Find(next.window))
  {
    if (const WindowProc procedure = ProcedureOf(*found))
      procedure(next.window, next.message, next.wParam, next.lParam);
  }
  return true;
}

std::vector<PostedMessage> SimWindowSystem::Pending() const
{
  std::lock_guard lock(postLock);
  return {queue.begin(), queue.end()};
}

std::vector<PostedMessage> SimWindowSystem::PostLog() const
{
  std::lock_guard lock(postLock);
  return postLog;
}

void SimWindowSystem::ClearPostLog()
{
  std::lock_guard lock(postLock);
  postLog.clear();
}

std::optional<WindowRecord> SimWindowSystem::Inspect(WindowHandle window) const
{
  const Window* found = Find(window);
  if (found == nullptr)
    return std::nullopt;
  return found->record;
}

std::optional<WindowClass> SimWindowSystem::Class(const std::string& name) const
{
  const auto it = classes.find(name);
  if (it == classes.end())
    return std::nullopt;
  return it->second;
}

namespace
{
template <class Map, class Keep>
std::vector<WindowHandle> InCreationOrder(const Map& windows, Keep keep)
{
  std::vector<std::pair<std::uint64_t, WindowHandle>> found;
  for (const auto& [handle, window] : windows)
  {
    if (keep(window.record))
      found.emplace_back(window.order, handle);
  }
  std::sort(found.begin(), found.end());
  std::vector<WindowHandle> handles;
  for (const auto& entry : found)
    handles.push_back(entry.second);
  return handles;
}
} // namespace

std::vector<WindowHandle> SimWindowSystem::WindowsOfClass(const std::string& name) const
{
  return InCreationOrder(windows, [&](const WindowRecord& record) { return record.className == name; });
}

std::vector<WindowHandle> SimWindowSystem::Children(WindowHandle window) const
{
  if (window == nullptr)
    return {};
  return InCreationOrder(windows, [&](const WindowRecord& record) { return record.parent == window; });
}

void SimWindowSystem::Reset()
{
  for (const auto& [handle, window] : windows)
  {
    for (const auto& [id, key] : window.timerKeys)
      clock.Cancel(key);
  }
  windows.clear();
  systemDpi = kDefaultDpi;
  dpiFunctionAvailable = true;
  workArea = kLargeScreen;
  failingCreates = 0;
  defaultHandled.clear();
  passedKeys.clear();
  std::lock_guard lock(postLock);
  live.clear();
  queue.clear();
  postLog.clear();
}

} // namespace platform::sim
