#pragma once
// A file drag through OLE: the data object (the CF_HDROP block a Windows host
// reads) and the drop source in the system's DoDragDrop. DoDragDrop is
// modal: the drag's end is heard before DragFile returns. UI thread.

#include "platform/DragDropService.h"

namespace platform::win32
{

class Win32DragDrop final : public DragDropService
{
public:
  bool DragFile(const std::string& pathUtf8, DragEnded onEnd) override;

private:
  bool dragging = false;
};

} // namespace platform::win32
