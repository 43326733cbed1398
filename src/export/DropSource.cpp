/*
 * Escape is tested first, so it cancels whatever the buttons do; otherwise the drag lasts while
 * the left button is held.
 */
#include "export/DropSource.h"

namespace DragAndDropHelpers
{

using namespace ole;

HResult DropSource::QueryContinueDrag(std::int32_t escapePressed, std::uint32_t keyState)
{
  if (escapePressed == 1)
    return kDragDropSCancel;
  if ((keyState & kMkLButton) != 0)
    return kSOk;
  return kDragDropSDrop;
}

HResult DropSource::GiveFeedback(std::uint32_t)
{
  return kDragDropSUseDefaultCursors;
}

} // namespace DragAndDropHelpers
