#pragma once
// Dragging a file out of the plug-in onto the host: the system's modal drag
// loop, offering one file by its path. Each backend gives the drop target
// what its platform's hosts expect (a CF_HDROP data object through OLE on
// Windows, text/uri-list through XDND on X11). The drag follows the primary
// mouse button, held since the page's own gesture: letting it go drops,
// Escape cancels. UI thread.

#include "platform/Platform.h"

#include <cstdint>
#include <string>

namespace platform
{

// Drop effects (the Windows values).
constexpr std::uint32_t kDropEffectNone = 0;
constexpr std::uint32_t kDropEffectCopy = 1;
constexpr std::uint32_t kDropEffectMove = 2;

enum class DragEnd
{
  Refused,   // no drag ran: no file to offer, no copy allowed, or no drag support
  Cancelled, // the drag ran and ended without a drop: Escape, or no target took the file
  Dropped,   // a drop target took the file
};

struct DragResult
{
  DragEnd end = DragEnd::Refused;
  std::uint32_t effect = kDropEffectNone; // the effect the target took; none unless dropped
  friend bool operator==(const DragResult&, const DragResult&) = default;
};

// True for a path a drop target can open wherever it runs: "/..." on X11,
// "C:\..." or "\\server\..." on Windows.
bool IsAbsoluteFilePath(const std::string& path);

class DragDropService
{
public:
  virtual ~DragDropService() = default;

  // Drags the file at `pathUtf8` with the effects allowed; returns when the
  // drop or the cancel is over. A path that is not absolute, or effects
  // without kDropEffectCopy, are refused before any drag starts.
  virtual DragResult DragFile(const std::string& pathUtf8, std::uint32_t allowedEffects) = 0;
};

DragDropService& DragDrop();
DragDropService* Install(DragDropService* backend);

} // namespace platform
