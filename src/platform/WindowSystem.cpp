/*
 * Keeps one slot for the process's window system, plus an inert implementation whose operations
 * report failure and change nothing. Windows and Install go through that same slot, the former
 * passing the inert object along on each call.
 */
#include "platform/WindowSystem.h"

namespace platform
{
namespace
{

// No window system: nothing can be created, every query fails.
class InertWindowSystem final : public WindowSystem
{
public:
  WindowHandle CreateEditorWindow(WindowHandle, std::int32_t, std::int32_t, ModuleHandle, WindowCallbacks) override
  {
    return nullptr;
  }
  WindowHandle CreateParkingWindow(ModuleHandle) override { return nullptr; }
  WindowHandle CreateNotice(WindowHandle, const Rect&, const std::string&) override { return nullptr; }
  bool SetBounds(WindowHandle, const Rect&) override { return false; }
  bool SetVisible(WindowHandle, bool) override { return false; }
  bool PassKeyToHost(WindowHandle, std::uint32_t, bool) override { return false; }
  bool BeginMouseDrag(WindowHandle, std::function<void()>) override { return false; }
  bool EndMouseDrag(WindowHandle) override { return false; }
  bool Destroy(WindowHandle) override { return false; }
  bool IsWindow(WindowHandle) override { return false; }
  bool SetParent(WindowHandle, WindowHandle) override { return false; }
  WindowHandle GetParent(WindowHandle) override { return nullptr; }
  bool IsChild(WindowHandle, WindowHandle) override { return false; }
  bool IsVisible(WindowHandle) override { return false; }
  // Leaves the rectangle unwritten, as WorkArea does, so callers must check the result before
  // reading it.
  bool ClientRect(WindowHandle, Rect&) override { return false; }
  // 0 means unknown, not a scale: 0 / kDefaultDpi would shrink everything to nothing.
  std::uint32_t DpiForWindow(WindowHandle) override { return 0; }
  std::uint32_t ScreenDpi() override { return 0; }
  bool WorkArea(Rect&) override { return false; }
};

ServiceSlot<WindowSystem> slot;

} // namespace

WindowSystem& Windows()
{
  // Built on the first call and kept until exit, so a reference to it outlasts this function.
  static InertWindowSystem inert;
  return slot.Current(inert);
}

WindowSystem* Install(WindowSystem* backend)
{
  return slot.Install(backend);
}

} // namespace platform
