#pragma once
// The format enumerator of a DataObject: walks its single format descriptor.
// Reference-counted like the data object. UI thread.

#include <cstdint>

#include "export/OleShapes.h"
#include "export/RefCounted.h"

namespace DragAndDropHelpers
{

class EnumFORMATETC final : public RefCounted<EnumFORMATETC, ole::IEnumFORMATETC, ole::kIidIEnumFORMATETC>
{
public:
  // Count 1. `format` is copied; its target device, if any, stays the caller's
  // and is handed out in task memory from `memory`.
  EnumFORMATETC(const ole::FORMATETC& format, std::uint32_t index, ole::GlobalMemory& memory);

  ole::HResult OLE_CALL Next(std::uint32_t count, ole::FORMATETC* formats, std::uint32_t* fetched) override;
  ole::HResult OLE_CALL Skip(std::uint32_t count) override;
  ole::HResult OLE_CALL Reset() override;
  ole::HResult OLE_CALL Clone(ole::IEnumFORMATETC** out) override;

private:
  friend RefCounted;
  ~EnumFORMATETC() = default;

  ole::GlobalMemory& memory;
  ole::FORMATETC format;
  std::uint32_t index; // 0 before the descriptor, 1 after it
};

} // namespace DragAndDropHelpers
