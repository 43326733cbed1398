#pragma once
// Dragging a file out of the plug-in on X11: the drag loop speaks XDND to the
// window under the pointer and offers the file as text/uri-list, which Linux
// hosts accept on their arrangement. The data object's CF_HDROP block gives
// the path; the drop source decides, from the pointer buttons and Escape as
// the X server reports them, when the drag ends. Memory blocks are the
// process's own. Without a display the drag fails at once.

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

  HResult OleInitialize() override;
  void OleUninitialize() override;
  HResult DoDragDrop(IDataObject* data, IDropSource* source, std::uint32_t allowedEffects,
                     std::uint32_t* effect) override;

  GlobalHandle GlobalAlloc(std::uint32_t flags, std::size_t bytes) override;
  void* GlobalLock(GlobalHandle block) override;
  bool GlobalUnlock(GlobalHandle block) override;
  std::size_t GlobalSize(GlobalHandle block) override;
  GlobalHandle GlobalFree(GlobalHandle block) override;
  void* TaskMemAlloc(std::size_t bytes) override;
  void TaskMemFree(void* memory) override;

private:
  // The files of the data object's CF_HDROP block as a text/uri-list; empty when it offers none.
  std::string UriList(IDataObject& data);

  X11WindowSystem& windows;
};

// "file://" URIs of the paths, percent-encoded, each ending with CR LF.
std::string FileUriList(const std::vector<std::string>& paths);

} // namespace platform::linuxos
