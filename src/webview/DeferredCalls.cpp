#include "webview/DeferredCalls.h"

#include "platform/WindowSystem.h"

#include <utility>

DeferredCalls::~DeferredCalls()
{
  *alive = false;
  queue.clear();
  if (window != nullptr)
  {
    platform::Windows().SetUserData(window, nullptr);
    platform::Windows().Destroy(window);
    window = nullptr;
  }
}

void DeferredCalls::MakeWindow()
{
  platform::WindowSystem& windows = platform::Windows();
  // Registered the first time in the process; later attempts fail harmlessly.
  // The class belongs to the plug-in's module: one registered under the
  // host's would outlive an unloaded module and, after a reload at another
  // address, send messages to a window procedure that is no longer there.
  platform::ModuleHandle module = windows.PluginModule();
  if (module == nullptr)
    module = windows.ExecutableModule();
  platform::WindowClass windowClass;
  windowClass.name = kWindowClass;
  windowClass.procedure = &DeferredCalls::WindowProc;
  windowClass.instance = module;
  windows.RegisterWindowClass(windowClass);

  platform::WindowSpec messageWindow;
  messageWindow.className = kWindowClass;
  messageWindow.messageOnly = true;
  messageWindow.instance = module;
  window = windows.Create(messageWindow);
  if (window != nullptr)
    windows.SetUserData(window, this);
}

void DeferredCalls::Defer(std::function<void()> call)
{
  if (window == nullptr)
    MakeWindow();

  queue.push_back(std::move(call));

  if (window == nullptr)
  {
    RunDeferred();
    return;
  }
  if (!posted && !draining)
  {
    posted = true;
    // A wake-up that cannot be posted would leave the queue stuck: run it now.
    if (!platform::Windows().Post(window, kRunDeferredMessage, 0, 0))
      RunDeferred();
  }
}

void DeferredCalls::RunDeferred()
{
  posted = false;
  if (draining)
    return;
  draining = true;
  // A call may destroy this object: the share tells the loop to stop
  // touching it.
  const std::shared_ptr<bool> share = alive;
  while (*share)
  {
    if (queue.empty())
    {
      draining = false;
      break;
    }
    std::function<void()> call = std::move(queue.front());
    queue.pop_front();
    if (call)
      call();
  }
}

platform::LResult DeferredCalls::WindowProc(platform::WindowHandle window, std::uint32_t message,
                                            platform::WParam wParam, platform::LParam lParam)
{
  if (message == kRunDeferredMessage)
  {
    if (auto* self = static_cast<DeferredCalls*>(platform::Windows().UserData(window)))
      self->RunDeferred();
    return 0;
  }
  return platform::Windows().DefaultProc(window, message, wParam, lParam);
}
