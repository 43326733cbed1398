#include "platform/win32/Win32WindowSystem.h"

#include <windows.h>

#include "platform/InputService.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Handles.h"
#include "platform/win32/Win32Platform.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::win32
{
namespace
{

// Every class is registered with one Windows procedure, which hands the
// message to the class's own procedure, found by the class atom and module.
// This keeps the platform's procedure type free of Windows' calling types.
using ClassKey = std::pair<ATOM, HINSTANCE>;

struct ClassRegistry
{
  std::mutex lock;
  std::map<ClassKey, WindowProc> procedures;
};

// Never destroyed: a window may still receive messages while the process or
// the module shuts down.
ClassRegistry& Classes()
{
  static ClassRegistry* registry = new ClassRegistry;
  return *registry;
}

WindowProc ProcedureOf(HWND window)
{
  const ClassKey key{static_cast<ATOM>(GetClassLongPtrW(window, GCW_ATOM)),
                     reinterpret_cast<HINSTANCE>(GetClassLongPtrW(window, GCLP_HMODULE))};
  ClassRegistry& classes = Classes();
  const std::lock_guard<std::mutex> lock(classes.lock);
  const auto found = classes.procedures.find(key);
  return found != classes.procedures.end() ? found->second : nullptr;
}

LRESULT CALLBACK ClassTrampoline(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (WindowProc procedure = ProcedureOf(window))
    return procedure(FromHwnd(window), message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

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
// first window in the process. The class is recorded with the others, so
// that the module's last ExitDll unregisters it.
void RegisterEditorWindowClass(HINSTANCE instance)
{
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &EditorWindowProcedure;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
  wc.hbrBackground = CreateSolidBrush(RGB(241, 238, 230));
  wc.lpszClassName = kEditorWindowClass;
  ClassRegistry& classes = Classes();
  const std::lock_guard<std::mutex> lock(classes.lock);
  const ATOM atom = RegisterClassExW(&wc);
  if (atom == 0)
  {
    DeleteObject(wc.hbrBackground);
    return;
  }
  classes.procedures[ClassKey{atom, instance}] = nullptr; // its own procedure, not the trampoline's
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
  const std::uint32_t scan = Input().ScanCodeForKey(virtualKey) & 0xFF;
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
  const HINSTANCE instance = ToHinstance(module);
  ClassRegistry& classes = Classes();
  const std::lock_guard<std::mutex> lock(classes.lock);
  for (auto entry = classes.procedures.begin(); entry != classes.procedures.end();)
  {
    // A class that still has windows stays (UnregisterClassW refuses it).
    if (entry->first.second == instance &&
        UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(entry->first.first)), instance))
      entry = classes.procedures.erase(entry);
    else
      ++entry;
  }
}

bool Win32WindowSystem::RegisterWindowClass(const WindowClass& windowClass)
{
  if (windowClass.procedure == nullptr)
    return false;
  const std::wstring name = Widen(windowClass.name);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = windowClass.style;
  wc.lpfnWndProc = &ClassTrampoline;
  wc.hInstance = InstanceOrExecutable(windowClass.instance);
  wc.hCursor = windowClass.arrowCursor ? LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)) /* IDC_ARROW */ : nullptr;
  if (windowClass.background)
  {
    const Rgb& c = *windowClass.background;
    wc.hbrBackground = CreateSolidBrush(RGB(c.red, c.green, c.blue));
  }
  wc.lpszClassName = name.c_str();

  // Held across the registration so that no message of a new window of the
  // class can look up its procedure before it is known.
  ClassRegistry& classes = Classes();
  const std::lock_guard<std::mutex> lock(classes.lock);
  const ATOM atom = RegisterClassExW(&wc);
  if (atom == 0)
  {
    if (wc.hbrBackground != nullptr)
      DeleteObject(wc.hbrBackground);
    return false;
  }
  classes.procedures[ClassKey{atom, wc.hInstance}] = windowClass.procedure;
  return true;
}

WindowHandle Win32WindowSystem::Create(const WindowSpec& spec)
{
  const std::wstring className = Widen(spec.className);
  const std::wstring title = Widen(spec.title);
  HWND parent = ToHwnd(spec.parent);
  return FromHwnd(CreateWindowExW(spec.exStyle, className.c_str(), title.c_str(), spec.style, spec.x, spec.y,
                                  spec.width, spec.height, parent, nullptr, InstanceOrExecutable(spec.instance),
                                  nullptr));
}

bool Win32WindowSystem::Destroy(WindowHandle window)
{
  // A procedure that destroys its own window while its WM_DESTROY runs would
  // have the message sent again (Wine does, dozens of times over): the inner
  // call does nothing.
  thread_local std::vector<HWND> destroying;
  const HWND hwnd = ToHwnd(window);
  if (std::find(destroying.begin(), destroying.end(), hwnd) != destroying.end())
    return false;
  destroying.push_back(hwnd);
  const bool destroyed = DestroyWindow(hwnd) != FALSE;
  destroying.erase(std::find(destroying.begin(), destroying.end(), hwnd));
  return destroyed;
}

bool Win32WindowSystem::IsWindow(WindowHandle window)
{
  return window != nullptr && ::IsWindow(ToHwnd(window)) != FALSE;
}

bool Win32WindowSystem::SetParent(WindowHandle window, WindowHandle newParent)
{
  if (!IsWindow(window) || (newParent != nullptr && !IsWindow(newParent)))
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

bool Win32WindowSystem::Show(WindowHandle window, bool show)
{
  return ShowWindow(ToHwnd(window), show ? SW_SHOW : SW_HIDE) != FALSE;
}

bool Win32WindowSystem::IsVisible(WindowHandle window)
{
  return IsWindowVisible(ToHwnd(window)) != FALSE;
}

bool Win32WindowSystem::SetPosition(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                                    std::int32_t height, std::uint32_t flags)
{
  return SetWindowPos(ToHwnd(window), nullptr, x, y, width, height, flags) != FALSE;
}

bool Win32WindowSystem::ClientRect(WindowHandle window, Rect& out)
{
  RECT r{};
  if (GetClientRect(ToHwnd(window), &r) == FALSE)
    return false;
  out = Rect{r.left, r.top, r.right, r.bottom};
  return true;
}

bool Win32WindowSystem::Post(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
{
  // PostMessageW to no window posts to the thread, where no window procedure
  // ever sees the message.
  if (window == nullptr)
    return false;
  return PostMessageW(ToHwnd(window), message, wParam, lParam) != FALSE;
}

LResult Win32WindowSystem::DefaultProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
{
  return DefWindowProcW(ToHwnd(window), message, wParam, lParam);
}

bool Win32WindowSystem::SetWindowTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs)
{
  if (window == nullptr)
    return false; // a null window would make a thread timer with another id
  return SetTimer(ToHwnd(window), id, periodMs, nullptr) != 0;
}

bool Win32WindowSystem::KillWindowTimer(WindowHandle window, std::uintptr_t id)
{
  if (window == nullptr)
    return false;
  return KillTimer(ToHwnd(window), id) != FALSE;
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
