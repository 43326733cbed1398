#pragma once
// The Linux backend of each platform service the plug-in module installs at
// load: clock, folders, shell, dialogs, the UI thread's queue, the X11 window
// system, input, the XDND file drag and the Chromium browser engine. The
// thread timers come from the host's run loop, which the VST3 binding holds.

#include "platform/Platform.h"

namespace platform::chromium
{
class ChromiumBrowserEngine;
}

namespace platform::linuxos
{

class X11WindowSystem;
class LinuxUiThread;

// Installs the backends (they live for the whole process). Repeating it
// changes nothing.
void InstallBackends();

// The installed window system, whose X events and queued calls the owner's loop runs.
X11WindowSystem& WindowSystem();

// The installed UI-thread queue, whose descriptor the owner's loop watches.
LinuxUiThread& UiThread();

// The installed browser engine, which the owner's loop polls.
chromium::ChromiumBrowserEngine& Browsers();

} // namespace platform::linuxos
