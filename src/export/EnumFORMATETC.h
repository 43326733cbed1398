#pragma once
// The format enumerator of a DataObject: walks its single format descriptor.
// Reference-counted like the data object. UI thread.

#include <cstdint>

#include "export/RefCounted.h"
#include "platform/DragDropService.h"

namespace DragAndDropHelpers
{

class EnumFORMATETC final : public RefCounted<EnumFORMATETC, platform::IEnumFORMATETC, platform::kIidIEnumFORMATETC>
{
public:
  // Count 1. `format` is copied; its target device, if any, stays the caller's.
  EnumFORMATETC(const platform::FORMATETC& format, std::uint32_t index);

  platform::HResult PLATFORM_COM_CALL Next(std::uint32_t count, platform::FORMATETC* formats,
                                           std::uint32_t* fetched) override;
  platform::HResult PLATFORM_COM_CALL Skip(std::uint32_t count) override;
  platform::HResult PLATFORM_COM_CALL Reset() override;
  platform::HResult PLATFORM_COM_CALL Clone(platform::IEnumFORMATETC** out) override;

private:
  friend RefCounted;
  ~EnumFORMATETC() = default;

  platform::FORMATETC format;
  std::uint32_t index; // 0 before the descriptor, 1 after it
};

} // namespace DragAndDropHelpers
