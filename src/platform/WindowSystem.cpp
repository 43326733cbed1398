#include "platform/WindowSystem.h"

#include "platform/InputService.h"

namespace platform
{
namespace
{

// No window system: nothing can be created, every query fails.
class InertWindowSystem final : public WindowSystem
{
public:
  ModuleHandle ExecutableModule() override { return nullptr; }
  bool RegisterWindowClass(const WindowClass&) override { return false; }
  WindowHandle Create(const WindowSpec&) override { return nullptr; }
  bool Destroy(WindowHandle) override { return false; }
  bool IsWindow(WindowHandle) override { return false; }
  bool SetParent(WindowHandle, WindowHandle) override { return false; }
  WindowHandle GetParent(WindowHandle) override { return nullptr; }
  bool IsChild(WindowHandle, WindowHandle) override { return false; }
  bool Show(WindowHandle, bool) override { return false; }
  bool IsVisible(WindowHandle) override { return false; }
  bool SetPosition(WindowHandle, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override
  {
    return false;
  }
  bool ClientRect(WindowHandle, Rect&) override { return false; }
  bool Invalidate(WindowHandle) override { return false; }
  bool SetUserData(WindowHandle, void*) override { return false; }
  void* UserData(WindowHandle) override { return nullptr; }
  bool Post(WindowHandle, std::uint32_t, WParam, LParam) override { return false; }
  LResult DefaultProc(WindowHandle, std::uint32_t, WParam, LParam) override { return 0; }
  bool SetWindowTimer(WindowHandle, std::uintptr_t, std::uint32_t) override { return false; }
  bool KillWindowTimer(WindowHandle, std::uintptr_t) override { return false; }
  std::uint32_t DpiForWindow(WindowHandle) override { return 0; }
  std::uint32_t ScreenDpi() override { return 0; }
  bool WorkArea(Rect&) override { return false; }
};

ServiceSlot<WindowSystem> slot;

} // namespace

WindowSystem& Windows()
{
  static InertWindowSystem inert;
  return slot.Current(inert);
}

WindowSystem* Install(WindowSystem* backend)
{
  return slot.Install(backend);
}

// The plug-in's windows on the window primitives: one class for the editor's
// window and its parking window, whose procedure turns the system's
// messages into the owner's callbacks.
namespace
{

constexpr const char* kEditorWindowClass = "LyranexusHostWndClass";
constexpr std::uintptr_t kMouseDragTimer = 0x4C4E;
constexpr std::uint32_t kMouseDragPeriodMs = 16;

// What an editor window keeps in its user-data slot.
struct EditorWindowState
{
  WindowCallbacks callbacks;
  std::function<void()> dragStep;
};

EditorWindowState* StateOf(WindowHandle window)
{
  return static_cast<EditorWindowState*>(Windows().UserData(window));
}

LResult EditorWindowProcedure(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
{
  auto& windows = Windows();
  if (message == kWmEraseBackground)
    return 1; // the browser covers the window: no flicker of the class brush
  if (message == kWmTimer && wParam == kMouseDragTimer)
  {
    // A copy: the step may end the drag, which drops the stored one.
    if (EditorWindowState* state = StateOf(window); state != nullptr && state->dragStep)
      std::function<void()>(state->dragStep)();
    return 0;
  }
  if (message == kWmDpiChangedAfterParent)
  {
    if (EditorWindowState* state = StateOf(window); state != nullptr && state->callbacks.scaleChanged)
      std::function<void()>(state->callbacks.scaleChanged)();
    return 0;
  }
  if (message == kWmDestroy)
  {
    if (EditorWindowState* state = StateOf(window))
    {
      windows.SetUserData(window, nullptr);
      const std::function<void()> destroyed = std::move(state->callbacks.destroyed);
      delete state;
      if (destroyed)
        destroyed();
    }
    return 0;
  }
  return windows.DefaultProc(window, message, wParam, lParam);
}

void RegisterEditorWindowClass(WindowSystem& windows, ModuleHandle module)
{
  // Registering an existing class fails harmlessly, so this also covers the
  // first window in the process.
  WindowClass windowClass;
  windowClass.name = kEditorWindowClass;
  windowClass.procedure = &EditorWindowProcedure;
  windowClass.instance = module;
  windowClass.style = 0;
  windowClass.arrowCursor = true;
  windowClass.background = Rgb{241, 238, 230};
  windows.RegisterWindowClass(windowClass);
}

} // namespace

WindowHandle WindowSystem::CreateEditorWindow(WindowHandle parent, std::int32_t width, std::int32_t height,
                                              ModuleHandle module, WindowCallbacks callbacks)
{
  if (parent == nullptr || !IsWindow(parent))
    return nullptr;
  RegisterEditorWindowClass(*this, module);
  WindowSpec spec;
  spec.className = kEditorWindowClass;
  spec.style = kWsChild | kWsClipSiblings | kWsClipChildren;
  spec.width = width;
  spec.height = height;
  spec.parent = parent;
  spec.instance = module;
  const WindowHandle window = Create(spec);
  if (window != nullptr)
    SetUserData(window, new EditorWindowState{std::move(callbacks), {}});
  return window;
}

WindowHandle WindowSystem::CreateParkingWindow(ModuleHandle module)
{
  RegisterEditorWindowClass(*this, module);
  WindowSpec spec;
  spec.className = kEditorWindowClass;
  spec.exStyle = kWsExToolWindow;
  spec.style = kWsPopup; // never shown
  spec.width = 16;
  spec.height = 16;
  spec.instance = module;
  return Create(spec);
}

WindowHandle WindowSystem::CreateNotice(WindowHandle parent, const Rect& area, const std::string& text)
{
  constexpr std::uint32_t kSsCenter = 0x0001;
  WindowSpec spec;
  spec.className = "STATIC";
  spec.title = text;
  spec.style = kWsChild | kWsVisible | kSsCenter;
  spec.x = area.left;
  spec.y = area.top;
  spec.width = area.Width();
  spec.height = area.Height();
  spec.parent = parent;
  return Create(spec);
}

bool WindowSystem::SetBounds(WindowHandle window, const Rect& bounds)
{
  if (!SetPosition(window, bounds.left, bounds.top, bounds.Width(), bounds.Height(), kSwpNoZOrder | kSwpNoActivate))
    return false;
  // A static control keeps the pixels a resize leaves it, laid out for its
  // old width: its text is centred anew only when all of it repaints.
  Invalidate(window);
  return true;
}

bool WindowSystem::SetVisible(WindowHandle window, bool visible)
{
  if (!IsWindow(window))
    return false;
  if (!visible)
    Show(window, false);
  else
    SetPosition(window, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpShowWindow);
  return true;
}

bool WindowSystem::PassKeyToHost(WindowHandle window, std::uint32_t virtualKey, bool pressed)
{
  if (!IsWindow(window))
    return false;
  // The key's lParam as the keyboard would give it: repeat count 1, the
  // scan code, and for a release the previous-state and transition bits.
  const std::uint32_t scan = Input().ScanCodeForKey(virtualKey) & 0xFF;
  const LParam lParam = pressed ? LParam((scan << 16) | 1u) : LParam((scan << 16) | 0xC0000001u);
  return Post(window, pressed ? kWmKeyDown : kWmKeyUp, virtualKey, lParam);
}

bool WindowSystem::BeginMouseDrag(WindowHandle window, std::function<void()> step)
{
  EditorWindowState* state = StateOf(window);
  if (state == nullptr || !SetWindowTimer(window, kMouseDragTimer, kMouseDragPeriodMs))
    return false;
  state->dragStep = std::move(step);
  return true;
}

bool WindowSystem::EndMouseDrag(WindowHandle window)
{
  if (EditorWindowState* state = StateOf(window))
    state->dragStep = nullptr;
  return KillWindowTimer(window, kMouseDragTimer);
}

} // namespace platform
