#include "platform/win32/Win32WindowSystem.h"

#include <windows.h>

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

} // namespace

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

ModuleHandle Win32WindowSystem::ExecutableModule()
{
  return FromHinstance(GetModuleHandleW(nullptr));
}

ModuleHandle Win32WindowSystem::PluginModule()
{
  return ThisModule();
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
  HWND parent = spec.messageOnly ? HWND_MESSAGE : ToHwnd(spec.parent);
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

bool Win32WindowSystem::Invalidate(WindowHandle window)
{
  return InvalidateRect(ToHwnd(window), nullptr, TRUE) != FALSE;
}

bool Win32WindowSystem::SetUserData(WindowHandle window, void* data)
{
  if (!IsWindow(window))
    return false;
  SetWindowLongPtrW(ToHwnd(window), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
  return true;
}

void* Win32WindowSystem::UserData(WindowHandle window)
{
  if (!IsWindow(window))
    return nullptr;
  return reinterpret_cast<void*>(GetWindowLongPtrW(ToHwnd(window), GWLP_USERDATA));
}

bool Win32WindowSystem::Post(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
{
  // PostMessageW to no window posts to the thread, where no window procedure
  // ever sees the message.
  if (window == nullptr)
    return false;
  return PostMessageW(ToHwnd(window), message, wParam, lParam) != FALSE;
}

LResult Win32WindowSystem::Send(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
{
  return SendMessageW(ToHwnd(window), message, wParam, lParam);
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
