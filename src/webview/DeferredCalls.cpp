#include "webview/DeferredCalls.h"

#include "platform/WindowSystem.h"

#include <utility>

DeferredCalls::~DeferredCalls()
{
  *alive = false;
  Clear();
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

void DeferredCalls::Clear()
{
  queue.clear();
  boundedCalls = 0;
  boundedBytes = 0;
}

void DeferredCalls::Defer(std::function<void()> call)
{
  Enqueue({std::move(call), 0, false});
}

bool DeferredCalls::DeferBounded(std::function<void()> call, size_t bytes)
{
  if (boundedCalls >= kMaxBoundedCalls || bytes > kMaxBoundedBytes - boundedBytes)
    return false;
  Enqueue({std::move(call), bytes, true});
  return true;
}

void DeferredCalls::Enqueue(Queued entry)
{
  if (window == nullptr)
    MakeWindow();

  if (entry.bounded)
  {
    ++boundedCalls;
    boundedBytes += entry.bytes;
  }
  queue.push_back(std::move(entry));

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
    Queued entry = std::move(queue.front());
    queue.pop_front();
    if (entry.bounded)
    {
      --boundedCalls;
      boundedBytes -= entry.bytes;
    }
    if (entry.call)
      entry.call();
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
