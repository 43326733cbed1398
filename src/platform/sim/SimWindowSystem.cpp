/*
 * Keeps simulated windows as records in a map keyed by handle, where a parent handle in each
 * record forms the tree. Creation fills a record and passes it to Add; the other methods look the
 * handle up afresh through Find and report failure for one that is unknown. Walks up the parent
 * links answer visibility, position and DPI, while Children scans the map for the way down. Drags
 * live partly in the window and partly as a tick on the shared clock, so both ends must be dropped
 * together through StopDrag.
 */
#include "platform/sim/SimWindowSystem.h"

#include <algorithm>

namespace platform::sim
{

SimWindowSystem::SimWindowSystem(SimClock& schedule) : clock(schedule) {}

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

bool SimWindowSystem::CreateFails()
{
  // Each failed creation uses up one of the requested failures, so after FailNextCreates(2) the
  // third attempt succeeds.
  if (failingCreates <= 0)
    return false;
  --failingCreates;
  return true;
}

WindowHandle SimWindowSystem::Add(Window window)
{
  // The order is kept apart from the handle so that listing by creation does not depend on how
  // handles compare. The first handle is 0x10000, the next 0x10004.
  window.order = nextOrder++;
  const auto handle = reinterpret_cast<WindowHandle>(nextHandle);
  nextHandle += 4;
  windows.emplace(handle, std::move(window));
  return handle;
}

WindowHandle SimWindowSystem::CreateEditorWindow(WindowHandle parent, std::int32_t width, std::int32_t height,
                                                 ModuleHandle module, WindowCallbacks callbacks)
{
  // The parent is tested first: a call with an unknown parent fails by itself and leaves the count
  // of requested failures untouched.
  if (Find(parent) == nullptr || CreateFails())
    return nullptr;
  Window window;
  window.record.role = WindowRole::Editor;
  window.record.parent = parent;
  // Negative sizes become 0, and a new window counts as fully painted, so both pairs start equal.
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
  window.record.visible = true;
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
  // Null means top-level here, unlike for editors and notices, which need an existing parent.
  // CreateFails is not asked, so requested failures never hit the host's windows.
  if (parent != nullptr && Find(parent) == nullptr)
    return nullptr;
  Window window;
  window.record.visible = true;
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
  // The painted size stays as it was: growing a window from 400 to 500 wide leaves paintedWidth at
  // 400, which is how a test sees that part of the picture is stale.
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
  found->record.visible = visible;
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
  if (found == nullptr || found->record.role != WindowRole::Editor)
    return false;
  StopDrag(*found); // a drag begun again starts its period anew
  found->dragStep = std::move(step);
  // The tick captures the handle, not the record's address, because the record may be erased
  // between two ticks. Find then returns null and the tick does nothing.
  found->dragTick = clock.Schedule(kMouseDragPeriod, [this, window] {
    // A copy: the step may end the drag or destroy the window.
    const Window* dragged = Find(window);
    if (dragged == nullptr || !dragged->dragStep)
      return;
    const std::function<void()> copy = dragged->dragStep;
    copy();
  });
  return true;
}

bool SimWindowSystem::EndMouseDrag(WindowHandle window)
{
  Window* found = Find(window);
  if (found == nullptr || !found->dragTick)
    return false;
  StopDrag(*found);
  return true;
}

void SimWindowSystem::StopDrag(Window& window)
{
  // Cancelling comes before the key is forgotten, as the key is the only way to reach the tick in
  // the clock. Calling this without a running drag is harmless, so callers need not check.
  if (window.dragTick)
    clock.Cancel(*window.dragTick);
  window.dragTick.reset();
  window.dragStep = nullptr;
}

bool SimWindowSystem::Dragging(WindowHandle window) const
{
  const Window* found = Find(window);
  return found != nullptr && found->dragTick.has_value();
}

void SimWindowSystem::DestroyTree(WindowHandle window)
{
  // The window hears of it before its children, as on Windows.
  if (Window* found = Find(window))
  {
    // Set before the callback runs, so that a Destroy of the same window from inside it returns
    // false instead of starting a second teardown.
    found->destroying = true;
    StopDrag(*found);
    if (found->callbacks.destroyed)
    {
      // Moved into a local so the function outlives the record, should the callback cause the
      // record to be erased, and cannot be run a second time from it.
      const std::function<void()> destroyed = std::move(found->callbacks.destroyed);
      destroyed();
    }
  }
  // Children returns a list of its own, so erasing from the map during the recursion does not
  // disturb the loop. It is taken after the callback and thus includes children made there. Each
  // child's subtree is gone before the next child is told.
  for (WindowHandle child : Children(window))
    DestroyTree(child);
  // Looked up again because the callbacks above may have removed the window already.
  if (Window* found = Find(window))
  {
    StopDrag(*found); // a callback may have begun one
    windows.erase(window);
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
  // A window may not go under itself or its own descendant: that would close a loop in the parent
  // links, and the upward walks would never end. Null makes the window top-level.
  if (newParent != nullptr && (Find(newParent) == nullptr || newParent == window || IsChild(window, newParent)))
    return false;
  // Counted only after the arguments proved valid, so a call refused for its arguments does not
  // use up a requested failure.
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
  // Compares parents only, so a window is not its own child. Grandparents and higher count as
  // ancestors too.
  for (const Window* found = Find(window); found != nullptr && found->record.parent != nullptr;
       found = Find(found->record.parent))
  {
    if (found->record.parent == ancestor)
      return true;
  }
  return false;
}

bool SimWindowSystem::IsVisible(WindowHandle window)
{
  const Window* found = Find(window);
  if (found == nullptr)
    return false;
  // One hidden ancestor hides everything below it, even if the window's own flag is set.
  for (; found != nullptr; found = found->record.parent != nullptr ? Find(found->record.parent) : nullptr)
  {
    if (!found->record.visible)
      return false;
  }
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

bool SimWindowSystem::ScreenOrigin(WindowHandle window, Point& out)
{
  // The windows' positions added up to the top-level one (no frames).
  Point origin{0, 0};
  const Window* found = Find(window);
  if (found == nullptr)
    return false;
  // Each position is relative to the parent: a child at (10, 20) in a top-level window at (100,
  // 50) yields (110, 70).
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
  // The nearest DPI on the way up wins. With 144 set on the host's window and none on the editor,
  // the editor reports 144; with none on the whole path the top-level window yields the system
  // DPI. An unknown handle yields 0.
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
  // Goes through the tree level by level, appending to the list it reads. The index stays valid
  // when the insert below reallocates the vector, which an iterator would not.
  for (std::size_t i = 0; i < pending.size(); ++i)
  {
    const WindowHandle child = pending[i];
    const Window* found = Find(child);
    if (found == nullptr)
      continue;
    // Copied before the call, since the callback may destroy its own window and with it the stored
    // function.
    if (const std::function<void()> changed = found->callbacks.scaleChanged)
      changed();
    // Asked for after the callback, so windows it made are visited and those it destroyed are not.
    const std::vector<WindowHandle> grandChildren = Children(child);
    pending.insert(pending.end(), grandChildren.begin(), grandChildren.end());
  }
}

std::optional<WindowRecord> SimWindowSystem::Inspect(WindowHandle window) const
{
  const Window* found = Find(window);
  if (found == nullptr)
    return std::nullopt;
  return found->record;
}

namespace
{
// A template because the map's value type is private to the class and cannot be named here.
template <class Map, class Keep>
std::vector<WindowHandle> InCreationOrder(const Map& windows, Keep keep)
{
  std::vector<std::pair<std::uint64_t, WindowHandle>> found;
  for (const auto& [handle, window] : windows)
  {
    if (keep(window.record))
      found.emplace_back(window.order, handle);
  }
  // The map is sorted by handle; sorting the pairs puts the creation number first, and no two
  // windows share one.
  std::sort(found.begin(), found.end());
  std::vector<WindowHandle> handles;
  for (const auto& entry : found)
    handles.push_back(entry.second);
  return handles;
}
} // namespace

std::vector<WindowHandle> SimWindowSystem::Children(WindowHandle window) const
{
  // Without this test null would match every top-level window, as their parent is null.
  if (window == nullptr)
    return {};
  return InCreationOrder(windows, [&](const WindowRecord& record) { return record.parent == window; });
}

void SimWindowSystem::Reset()
{
  // The ticks belong to the clock and would outlive the map, so they are cancelled first. No
  // destroyed callback runs here. The handle and order counters carry on, so a handle kept from
  // before the reset stays unknown.
  for (auto& [handle, window] : windows)
    StopDrag(window);
  windows.clear();
  systemDpi = kDefaultDpi;
  dpiFunctionAvailable = true;
  workArea = kLargeScreen;
  failingCreates = 0;
  failingSetParents = 0;
  passedKeys.clear();
}

} // namespace platform::sim
