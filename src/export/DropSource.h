#pragma once
// The drop source of a file drag: decides from the escape key and the mouse
// button whether the drag goes on, drops or is cancelled. Reference-counted
// (count 1 at creation). UI thread.

#include <cstdint>

#include "platform/DragDropService.h"

namespace DragAndDropHelpers
{

class DropSource final : public platform::IDropSource
{
public:
  DropSource() = default;
  DropSource(const DropSource&) = delete;
  DropSource& operator=(const DropSource&) = delete;

  platform::HResult PLATFORM_COM_CALL QueryInterface(const platform::Guid& iid, void** object) override;
  std::uint32_t PLATFORM_COM_CALL AddRef() override;
  std::uint32_t PLATFORM_COM_CALL Release() override;

  platform::HResult PLATFORM_COM_CALL QueryContinueDrag(std::int32_t escapePressed, std::uint32_t keyState) override;
  platform::HResult PLATFORM_COM_CALL GiveFeedback(std::uint32_t effect) override;

private:
  ~DropSource() = default;

  std::uint32_t refCount = 1;
};

} // namespace DragAndDropHelpers
