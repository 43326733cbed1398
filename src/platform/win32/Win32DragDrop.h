#pragma once
// A file drag through OLE: the export's data object (the CF_HDROP block a
// Windows host reads) and drop source in the system's DoDragDrop, with the
// global memory of kernel32. DoDragDrop is modal: the drag's end is heard
// before DragFile returns. UI thread.

#include "export/OleShapes.h"
#include "platform/DragDropService.h"

namespace platform::win32
{

class Win32DragDrop final : public DragDropService, public ole::GlobalMemory
{
public:
  bool DragFile(const std::string& pathUtf8, DragEnded onEnd) override;

  ole::GlobalHandle GlobalAlloc(std::uint32_t flags, std::size_t bytes) override;
  void* GlobalLock(ole::GlobalHandle block) override;
  bool GlobalUnlock(ole::GlobalHandle block) override;
  std::size_t GlobalSize(ole::GlobalHandle block) override;
  ole::GlobalHandle GlobalFree(ole::GlobalHandle block) override;
  void* TaskMemAlloc(std::size_t bytes) override;
  void TaskMemFree(void* memory) override;

private:
  bool dragging = false;
};

} // namespace platform::win32
