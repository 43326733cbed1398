#include "export/DropSource.h"

namespace DragAndDropHelpers
{

using namespace platform;

HResult DropSource::QueryInterface(const Guid& iid, void** object)
{
  if (object == nullptr)
    return kEPointer;
  if (iid == kIidIUnknown || iid == kIidIDropSource)
  {
    *object = static_cast<IDropSource*>(this);
    AddRef();
    return kSOk;
  }
  *object = nullptr;
  return kENoInterface;
}

std::uint32_t DropSource::AddRef()
{
  return ++refCount;
}

std::uint32_t DropSource::Release()
{
  const std::uint32_t count = --refCount;
  if (count == 0)
    delete this;
  return count;
}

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
