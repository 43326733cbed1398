#pragma once
// The drop source of a file drag: decides from the escape key and the mouse
// button whether the drag goes on, drops or is cancelled. Reference-counted
// (count 1 at creation). UI thread.

#include <cstdint>

#include "export/RefCounted.h"
#include "platform/DragDropService.h"

namespace DragAndDropHelpers
{

class DropSource final : public RefCounted<DropSource, platform::IDropSource, platform::kIidIDropSource>
{
public:
  DropSource() = default;

  platform::HResult PLATFORM_COM_CALL QueryContinueDrag(std::int32_t escapePressed, std::uint32_t keyState) override;
  platform::HResult PLATFORM_COM_CALL GiveFeedback(std::uint32_t effect) override;

private:
  friend RefCounted;
  ~DropSource() = default;
};

} // namespace DragAndDropHelpers
