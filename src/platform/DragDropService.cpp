/*
 * Tells absolute paths from relative ones and hands out the installed drag backend, or one that
 * refuses every drag.
 */
#include "platform/DragDropService.h"

namespace platform
{
namespace
{

// No drag support: every drag is refused.
class InertDragDropService final : public DragDropService
{
public:
  bool DragFile(const std::string&, DragEnded) override { return false; }
};

ServiceSlot<DragDropService> slot;

} // namespace

bool IsAbsoluteFilePath(const std::string& path)
{
#if !defined(_WIN32)
  if (!path.empty() && path[0] == '/')
    return true;
#endif
  // The separator is required because "C:file" is relative to the drive's current folder.
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
    return true;
  // Two backslashes need a server name's first character after them.
  return path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
}

DragDropService& DragDrop()
{
  static InertDragDropService inert;
  return slot.Current(inert);
}

DragDropService* Install(DragDropService* backend)
{
  return slot.Install(backend);
}

} // namespace platform
