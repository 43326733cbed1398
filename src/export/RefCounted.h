#pragma once
// The IUnknown part that the drag objects share: QueryInterface answers
// IUnknown and the one interface the object implements; the count is a plain
// integer (every call comes on the UI thread), starts at 1, and the last
// Release deletes the object. Derived is the final class; it names this base
// a friend so that Release can reach its private destructor.

#include <cstdint>

#include "export/OleShapes.h"

namespace DragAndDropHelpers
{

template <class Derived, class Interface, ole::Guid kInterfaceId>
class RefCounted : public Interface
{
public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  ole::HResult OLE_CALL QueryInterface(const ole::Guid& iid, void** object) override
  {
    if (object == nullptr)
      return ole::kEPointer;
    if (iid == ole::kIidIUnknown || iid == kInterfaceId)
    {
      *object = static_cast<Interface*>(this);
      AddRef();
      return ole::kSOk;
    }
    *object = nullptr;
    return ole::kENoInterface;
  }

  std::uint32_t OLE_CALL AddRef() override { return ++refCount; }

  std::uint32_t OLE_CALL Release() override
  {
    const std::uint32_t count = --refCount;
    if (count == 0)
      delete static_cast<Derived*>(this);
    return count;
  }

protected:
  RefCounted() = default;
  ~RefCounted() = default;

private:
  std::uint32_t refCount = 1;
};

} // namespace DragAndDropHelpers
