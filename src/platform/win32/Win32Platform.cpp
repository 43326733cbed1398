#include "platform/win32/Win32Platform.h"

#include "platform/win32/Win32BrowserEngine.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32Dialogs.h"
#include "platform/win32/Win32DragDrop.h"
#include "platform/win32/Win32Folders.h"
#include "platform/win32/Win32Input.h"
#include "platform/win32/Win32Shell.h"
#include "platform/win32/Win32Timers.h"
#include "platform/win32/Win32UiThread.h"
#include "platform/win32/Win32WindowSystem.h"

#include <atomic>

namespace platform::win32
{
namespace
{

std::atomic<ModuleHandle> thisModule{nullptr};

} // namespace

void InstallBackends()
{
  // The backends hold no state of their own (the system keeps it; the UI
  // thread's queue is one per process), so one static each serves every
  // plug-in instance of the module.
  static Win32WindowSystem windows;
  static Win32Timers timers;
  static Win32Clock clock;
  static Win32Input input;
  static Win32Folders folders;
  static Win32Shell shell;
  static Win32DragDrop dragDrop;
  static Win32Dialogs dialogs;
  static Win32BrowserEngine browsers;
  static Win32UiThread uiThread;
  Install(static_cast<WindowSystem*>(&windows));
  Install(static_cast<TimerService*>(&timers));
  Install(static_cast<ClockService*>(&clock));
  Install(static_cast<InputService*>(&input));
  Install(static_cast<FolderService*>(&folders));
  Install(static_cast<ShellService*>(&shell));
  Install(static_cast<DragDropService*>(&dragDrop));
  Install(static_cast<DialogService*>(&dialogs));
  Install(static_cast<BrowserEngine*>(&browsers));
  Install(static_cast<UiThreadService*>(&uiThread));
}

ModuleHandle ThisModule()
{
  return thisModule.load(std::memory_order_acquire);
}

void RecordThisModule(ModuleHandle module)
{
  // Pairs with the acquire load in ThisModule, so a thread that sees the handle also sees what was
  // written before it was stored.
  thisModule.store(module, std::memory_order_release);
}

} // namespace platform::win32
