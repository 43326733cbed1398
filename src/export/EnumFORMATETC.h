#pragma once
// The format enumerator of a DataObject: walks its single format descriptor.
// Reference-counted like the data object. UI thread.

#include <cstdint>

#include "platform/DragDropService.h"

namespace DragAndDropHelpers
{

class EnumFORMATETC final : public platform::IEnumFORMATETC
{
public:
  // Count 1. `format` is copied; its target device, if any, stays the caller's.
  EnumFORMATETC(const platform::FORMATETC& format, std::uint32_t index);
  EnumFORMATETC(const EnumFORMATETC&) = delete;
  EnumFORMATETC& operator=(const EnumFORMATETC&) = delete;

  platform::HResult PLATFORM_COM_CALL QueryInterface(const platform::Guid& iid, void** object) override;
  std::uint32_t PLATFORM_COM_CALL AddRef() override;
  std::uint32_t PLATFORM_COM_CALL Release() override;

  platform::HResult PLATFORM_COM_CALL Next(std::uint32_t count, platform::FORMATETC* formats,
                                           std::uint32_t* fetched) override;
  platform::HResult PLATFORM_COM_CALL Skip(std::uint32_t count) override;
  platform::HResult PLATFORM_COM_CALL Reset() override;
  platform::HResult PLATFORM_COM_CALL Clone(platform::IEnumFORMATETC** out) override;

private:
  ~EnumFORMATETC() = default;

  std::uint32_t refCount = 1;
  platform::FORMATETC format;
  std::uint32_t index; // 0 before the descriptor, 1 after it
};

} // namespace DragAndDropHelpers
