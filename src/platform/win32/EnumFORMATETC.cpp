#include <windows.h>

#include "platform/win32/EnumFORMATETC.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace platform::win32::DragAndDropHelpers
{

EnumFORMATETC::EnumFORMATETC(const FORMATETC& enumerated, ULONG startIndex)
    : ComObject(IID_IEnumFORMATETC), format(enumerated), index(startIndex)
{
}

HRESULT EnumFORMATETC::Next(ULONG count, FORMATETC* formats, ULONG* fetched)
{
  if (fetched != nullptr)
    *fetched = 0;
  else if (count != 1)
    return S_FALSE;
  if (index != 0 || count == 0 || formats == nullptr)
    return S_FALSE;

  DVTARGETDEVICE* device = nullptr;
  if (format.ptd != nullptr)
  {
    // The receiver frees a target device with the task allocator.
    device = static_cast<DVTARGETDEVICE*>(::CoTaskMemAlloc(format.ptd->tdSize));
    if (device == nullptr)
      return E_OUTOFMEMORY;
    std::memcpy(device, format.ptd, format.ptd->tdSize);
  }
  formats[0] = format;
  formats[0].ptd = device;
  index = 1;
  if (fetched != nullptr)
    *fetched = 1;
  // Only one descriptor exists: a request for more is answered in part.
  return count == 1 ? S_OK : S_FALSE;
}

HRESULT EnumFORMATETC::Skip(ULONG count)
{
  // Widened so that a huge count cannot wrap around to a small index.
  if (static_cast<std::uint64_t>(index) + count >= 1)
    return S_FALSE;
  index += count;
  return S_OK;
}

HRESULT EnumFORMATETC::Reset()
{
  index = 0;
  return S_OK;
}

HRESULT EnumFORMATETC::Clone(IEnumFORMATETC** out)
{
  if (out == nullptr)
    return E_POINTER;
  *out = new (std::nothrow) EnumFORMATETC(format, index);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

} // namespace platform::win32::DragAndDropHelpers
