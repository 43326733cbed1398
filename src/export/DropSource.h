#pragma once
// The drop source of a file drag: decides from the escape key and the mouse
// button whether the drag goes on, drops or is cancelled. Reference-counted
// (count 1 at creation). UI thread.

#include <cstdint>

#include "export/OleShapes.h"
#include "export/RefCounted.h"

namespace DragAndDropHelpers
{

class DropSource final : public RefCounted<DropSource, ole::IDropSource, ole::kIidIDropSource>
{
public:
  DropSource() = default;

  ole::HResult OLE_CALL QueryContinueDrag(std::int32_t escapePressed, std::uint32_t keyState) override;
  ole::HResult OLE_CALL GiveFeedback(std::uint32_t effect) override;

private:
  friend RefCounted;
  ~DropSource() = default;
};

} // namespace DragAndDropHelpers
