#include "platform/win32/Win32WindowSystem.h"

#include <windows.h>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Handles.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace platform::win32
{
namespace
{

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Windows 10 1607 and later; looked up by name so the module still loads on
// older systems.
GetDpiForWindowFn LookUpGetDpiForWindow()
{
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr)
    return nullptr;
  return reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
}

using GetDpiForSystemFn = UINT(WINAPI*)();

GetDpiForSystemFn LookUpGetDpiForSystem()
{
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr)
    return nullptr;
  return reinterpret_cast<GetDpiForSystemFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
}

// The plug-in's windows: the editor's window and its parking window.
constexpr const wchar_t* kEditorWindowClass = L"LyranexusHostWndClass";
constexpr UINT_PTR kMouseDragTimer = 0x4C4E;
constexpr UINT kMouseDragPeriodMs = 16;

// What an editor window keeps in its user-data slot.
struct EditorWindowState
{
  WindowCallbacks callbacks;
  std::function<void()> dragStep;
};

// The windows being destroyed on this thread, by Destroy or with their
// parent. Destroying one again while its WM_DESTROY runs would have the
// message sent again (Wine does, dozens of times over): Destroy refuses.
class Going
{
public:
  explicit Going(HWND destroyed) : window(destroyed) { All().push_back(window); }
  ~Going() { All().erase(std::find(All().begin(), All().end(), window)); }
  Going(const Going&) = delete;
  Going& operator=(const Going&) = delete;

  static bool Is(HWND window) { return std::find(All().begin(), All().end(), window) != All().end(); }

private:
  static std::vector<HWND>& All()
  {
    thread_local std::vector<HWND> going;
    return going;
  }
  HWND window;
};

EditorWindowState* StateOf(HWND window)
{
  return reinterpret_cast<EditorWindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK EditorWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message)
  {
  case WM_ERASEBKGND: return 1; // the browser covers the window: no flicker of the class brush
  case WM_TIMER:
    if (wParam != kMouseDragTimer)
      break;
    // A copy: the step may end the drag, which drops the stored one.
    if (EditorWindowState* state = StateOf(window); state != nullptr && state->dragStep)
      std::function<void()>(state->dragStep)();
    return 0;
  case WM_DPICHANGED_AFTERPARENT:
    if (EditorWindowState* state = StateOf(window); state != nullptr && state->callbacks.scaleChanged)
      std::function<void()>(state->callbacks.scaleChanged)();
    return 0;
  case WM_DESTROY:
    if (EditorWindowState* state = StateOf(window))
    {
      const Going going(window); // the owner may destroy it again when told
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      const std::function<void()> destroyed = std::move(state->callbacks.destroyed);
      delete state;
      if (destroyed)
        destroyed();
    }
    return 0;
  default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The state of one of our editor windows; null for any other window.
EditorWindowState* EditorStateOf(WindowHandle window)
{
  const HWND hwnd = ToHwnd(window);
  if (window == nullptr || !::IsWindow(hwnd) ||
      GetWindowLongPtrW(hwnd, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&EditorWindowProcedure))
    return nullptr;
  return StateOf(hwnd);
}

// Registering an existing class fails harmlessly, so this also covers the
// first window in the process. The class keeps the brush and deletes it
// when it is unregistered.
void RegisterEditorWindowClass(HINSTANCE instance)
{
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &EditorWindowProcedure;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
  wc.hbrBackground = CreateSolidBrush(RGB(241, 238, 230));
  wc.lpszClassName = kEditorWindowClass;
  if (RegisterClassExW(&wc) == 0)
    DeleteObject(wc.hbrBackground);
}

} // namespace

WindowHandle Win32WindowSystem::CreateEditorWindow(WindowHandle parent, std::int32_t width, std::int32_t height,
                                                   ModuleHandle module, WindowCallbacks callbacks)
{
  if (!IsWindow(parent))
    return nullptr;
  const HINSTANCE instance = InstanceOrExecutable(module);
  RegisterEditorWindowClass(instance);
  const HWND window = CreateWindowExW(0, kEditorWindowClass, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                      width, height, ToHwnd(parent), nullptr, instance, nullptr);
  if (window != nullptr)
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(new EditorWindowState{std::move(callbacks), {}}));
  return FromHwnd(window);
}

WindowHandle Win32WindowSystem::CreateParkingWindow(ModuleHandle module)
{
  const HINSTANCE instance = InstanceOrExecutable(module);
  RegisterEditorWindowClass(instance);
  // A tool window is never in the task bar; a pop-up is never shown.
  return FromHwnd(CreateWindowExW(WS_EX_TOOLWINDOW, kEditorWindowClass, L"", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                  instance, nullptr));
}

WindowHandle Win32WindowSystem::CreateNotice(WindowHandle parent, const Rect& area, const std::string& text)
{
  if (!IsWindow(parent))
    return nullptr;
  // The system's static text control, its lines centred.
  return FromHwnd(CreateWindowExW(0, L"STATIC", Widen(text).c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, area.left,
                                  area.top, area.Width(), area.Height(), ToHwnd(parent), nullptr,
                                  GetModuleHandleW(nullptr), nullptr));
}

bool Win32WindowSystem::SetBounds(WindowHandle window, const Rect& bounds)
{
  if (SetWindowPos(ToHwnd(window), nullptr, bounds.left, bounds.top, bounds.Width(), bounds.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE) == FALSE)
    return false;
  // A static control keeps the pixels a resize leaves it, laid out for its
  // old width: its text is centred anew only when all of it repaints. The
  // editor's window is covered by the browser, which paints itself.
  if (EditorStateOf(window) == nullptr)
    InvalidateRect(ToHwnd(window), nullptr, TRUE);
  return true;
}

bool Win32WindowSystem::SetVisible(WindowHandle window, bool visible)
{
  if (!IsWindow(window))
    return false;
  if (visible)
    SetWindowPos(ToHwnd(window), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  else
    ShowWindow(ToHwnd(window), SW_HIDE);
  return true;
}

bool Win32WindowSystem::PassKeyToHost(WindowHandle window, std::uint32_t virtualKey, bool pressed)
{
  if (!IsWindow(window))
    return false;
  // Posted, as the keyboard's are: the host's message loop sees it before
  // any window does. lParam as the keyboard gives it: repeat count 1, the
  // scan code, and for a release the previous-state and transition bits.
  const std::uint32_t scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC) & 0xFF;
  const LPARAM lParam = pressed ? LPARAM((scan << 16) | 1u) : LPARAM((scan << 16) | 0xC0000001u);
  return PostMessageW(ToHwnd(window), pressed ? WM_KEYDOWN : WM_KEYUP, virtualKey, lParam) != FALSE;
}

bool Win32WindowSystem::BeginMouseDrag(WindowHandle window, std::function<void()> step)
{
  EditorWindowState* state = EditorStateOf(window);
  if (state == nullptr || SetTimer(ToHwnd(window), kMouseDragTimer, kMouseDragPeriodMs, nullptr) == 0)
    return false;
  state->dragStep = std::move(step);
  return true;
}

bool Win32WindowSystem::EndMouseDrag(WindowHandle window)
{
  EditorWindowState* state = EditorStateOf(window);
  if (state == nullptr)
    return false;
  state->dragStep = nullptr;
  return KillTimer(ToHwnd(window), kMouseDragTimer) != FALSE;
}

void UnregisterModuleClasses(ModuleHandle module)
{
  // A class that still has windows stays (UnregisterClassW refuses it).
  if (module != nullptr)
    UnregisterClassW(kEditorWindowClass, ToHinstance(module));
}

bool Win32WindowSystem::Destroy(WindowHandle window)
{
  const HWND hwnd = ToHwnd(window);
  if (Going::Is(hwnd))
    return false;
  const Going going(hwnd);
  return DestroyWindow(hwnd) != FALSE;
}

bool Win32WindowSystem::IsWindow(WindowHandle window)
{
  return window != nullptr && ::IsWindow(ToHwnd(window)) != FALSE;
}

bool Win32WindowSystem::SetParent(WindowHandle window, WindowHandle newParent)
{
  if (!IsWindow(window) || (newParent != nullptr && !IsWindow(newParent)))
    return false;
  // SetParent's documentation names no refusal of a window put under itself
  // or one of its descendants (Wine refuses both): refused here on any system.
  if (newParent == window || IsChild(window, newParent))
    return false;
  // The previous parent may legitimately be null, so the error code decides.
  SetLastError(ERROR_SUCCESS);
  return ::SetParent(ToHwnd(window), ToHwnd(newParent)) != nullptr || GetLastError() == ERROR_SUCCESS;
}

WindowHandle Win32WindowSystem::GetParent(WindowHandle window)
{
  if (!IsWindow(window))
    return nullptr;
  // GetParent would name a pop-up's owner; the parent proper is the
  // ancestor, unless that is a root (the desktop or the message-only root).
  HWND parent = GetAncestor(ToHwnd(window), GA_PARENT);
  if (parent == nullptr || GetAncestor(parent, GA_PARENT) == nullptr)
    return nullptr;
  return FromHwnd(parent);
}

bool Win32WindowSystem::IsChild(WindowHandle ancestor, WindowHandle window)
{
  return ::IsChild(ToHwnd(ancestor), ToHwnd(window)) != FALSE;
}

bool Win32WindowSystem::IsVisible(WindowHandle window)
{
  return IsWindowVisible(ToHwnd(window)) != FALSE;
}

bool Win32WindowSystem::ClientRect(WindowHandle window, Rect& out)
{
  RECT r{};
  if (GetClientRect(ToHwnd(window), &r) == FALSE)
    return false;
  out = Rect{r.left, r.top, r.right, r.bottom};
  return true;
}

bool Win32WindowSystem::ScreenOrigin(WindowHandle window, Point& out)
{
  POINT origin{0, 0};
  if (!IsWindow(window) || !ClientToScreen(ToHwnd(window), &origin))
    return false;
  out = Point{origin.x, origin.y};
  return true;
}

std::uint32_t Win32WindowSystem::DpiForWindow(WindowHandle window)
{
  static const GetDpiForWindowFn getDpiForWindow = LookUpGetDpiForWindow();
  if (getDpiForWindow == nullptr || !IsWindow(window))
    return 0;
  return getDpiForWindow(ToHwnd(window));
}

std::uint32_t Win32WindowSystem::ScreenDpi()
{
  static const GetDpiForSystemFn getDpiForSystem = LookUpGetDpiForSystem();
  return getDpiForSystem == nullptr ? 0 : getDpiForSystem();
}

bool Win32WindowSystem::WorkArea(Rect& out)
{
  RECT area{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
    return false;
  out = Rect{area.left, area.top, area.right, area.bottom};
  return true;
}

} // namespace platform::win32
