#pragma once
// Dragging a file out of the plug-in onto the host, offered for copying by
// its path. Each backend gives the drop target what its platform's hosts
// expect (a CF_HDROP data object through OLE on Windows, text/uri-list
// through XDND on X11). The drag follows the primary mouse button, held
// since the page's own gesture: letting it go drops, Escape cancels.
//
// The drag's end comes back through the callback, once, on the UI thread:
// inside DragFile where the system's drag is a modal loop that runs the
// host's messages meanwhile (OLE's DoDragDrop), later from the host's run
// loop where the host's own thread must answer the drag as it goes (XDND:
// the host's window is the drop target). Callers cope with both. UI thread.

#include "platform/Platform.h"

#include <functional>
#include <string>

namespace platform
{

enum class DragEnd
{
  Cancelled, // ended without a drop: Escape, or no target took the file
  Dropped,   // a drop target took the file
};

using DragEnded = std::function<void(DragEnd end)>;

// True for a path a drop target can open wherever it runs: "/..." on X11,
// "C:\..." or "\\server\..." on Windows.
bool IsAbsoluteFilePath(const std::string& path);

class DragDropService
{
public:
  virtual ~DragDropService() = default;

  // Starts dragging the file at `pathUtf8`; `onEnd` hears how it ended.
  // False, and `onEnd` never called, when no drag starts: a path that is
  // not absolute, a drag already running, or no drag support.
  virtual bool DragFile(const std::string& pathUtf8, DragEnded onEnd) = 0;
};

DragDropService& DragDrop();
DragDropService* Install(DragDropService* backend);

} // namespace platform
