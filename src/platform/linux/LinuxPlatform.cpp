#include "platform/linux/LinuxPlatform.h"

#include "platform/linux/ChromiumBrowserEngine.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxDialogs.h"
#include "platform/linux/LinuxFolders.h"
#include "platform/linux/LinuxShell.h"
#include "platform/linux/LinuxUiThread.h"
#include "platform/linux/X11Input.h"
#include "platform/linux/X11WindowSystem.h"
#include "platform/linux/XdndDragDrop.h"

#include <mutex>

namespace platform::linuxos
{
namespace
{

// The editor's browser: Debian's Chromium, windowed inside the host's window.
chromium::LaunchOptions EmbeddedBrowser()
{
  chromium::LaunchOptions options;
  options.embedded = true;
  return options;
}

struct Backends
{
  LinuxClock clock;
  X11WindowSystem windows;
  X11Input input{windows};
  LinuxFolders folders;
  LinuxShell shell;
  LinuxDialogs dialogs;
  LinuxUiThread uiThread;
  XdndDragDrop dragDrop{windows};
  chromium::ChromiumBrowserEngine browsers{EmbeddedBrowser()};
};

Backends& TheBackends()
{
  // Never destroyed: a host may release an instance (which closes its
  // windows and browser) from its own static objects at exit(), after this
  // module's have gone.
  static Backends& backends = *new Backends;
  return backends;
}

} // namespace

void InstallBackends()
{
  static std::once_flag once;
  std::call_once(once, [] {
    Backends& backends = TheBackends();
    Install(static_cast<ClockService*>(&backends.clock));
    Install(static_cast<platform::WindowSystem*>(&backends.windows));
    Install(static_cast<InputService*>(&backends.input));
    Install(static_cast<FolderService*>(&backends.folders));
    Install(static_cast<ShellService*>(&backends.shell));
    Install(static_cast<DialogService*>(&backends.dialogs));
    Install(static_cast<DragDropService*>(&backends.dragDrop));
    Install(static_cast<BrowserEngine*>(&backends.browsers));
    Install(static_cast<UiThreadService*>(&backends.uiThread));
  });
}

X11WindowSystem& WindowSystem()
{
  return TheBackends().windows;
}

LinuxUiThread& UiThread()
{
  return TheBackends().uiThread;
}

chromium::ChromiumBrowserEngine& Browsers()
{
  return TheBackends().browsers;
}

} // namespace platform::linuxos
