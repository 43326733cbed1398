#pragma once
// Dragging a file out of the plug-in on X11: the drag loop speaks XDND to the
// window under the pointer and offers the file as text/uri-list, which Linux
// hosts accept on their arrangement. The pointer's primary button and Escape,
// as the X server reports them, end the drag: the button let go drops, Escape
// cancels. Without a display every drag is refused.

#include "platform/DragDropService.h"

#include <string>
#include <vector>

namespace platform::linuxos
{

class X11WindowSystem;

class XdndDragDrop final : public DragDropService
{
public:
  explicit XdndDragDrop(X11WindowSystem& windowSystem) : windows(windowSystem) {}

  DragResult DragFile(const std::string& pathUtf8, std::uint32_t allowedEffects) override;

private:
  bool EscapeDown();

  X11WindowSystem& windows;
};

// "file://" URIs of the paths, percent-encoded, each ending with CR LF.
std::string FileUriList(const std::vector<std::string>& paths);

} // namespace platform::linuxos
