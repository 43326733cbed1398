#pragma once
// The IUnknown part that the drag objects share: QueryInterface answers
// IUnknown and the one interface the object implements; the count is a plain
// integer (every call comes on the UI thread), starts at 1, and the last
// Release deletes the object. Derived is the final class; it names this base
// a friend so that Release can reach its private destructor.

#include <cstdint>

#include "platform/DragDropService.h"

namespace DragAndDropHelpers
{

template <class Derived, class Interface, platform::Guid kInterfaceId>
class RefCounted : public Interface
{
public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  platform::HResult PLATFORM_COM_CALL QueryInterface(const platform::Guid& iid, void** object) override
  {
    if (object == nullptr)
      return platform::kEPointer;
    if (iid == platform::kIidIUnknown || iid == kInterfaceId)
    {
      *object = static_cast<Interface*>(this);
      AddRef();
      return platform::kSOk;
    }
    *object = nullptr;
    return platform::kENoInterface;
  }

  std::uint32_t PLATFORM_COM_CALL AddRef() override { return ++refCount; }

  std::uint32_t PLATFORM_COM_CALL Release() override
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
