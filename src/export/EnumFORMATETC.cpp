#include "export/EnumFORMATETC.h"

#include <cstring>
#include <new>

namespace DragAndDropHelpers
{

using namespace ole;

EnumFORMATETC::EnumFORMATETC(const FORMATETC& enumerated, std::uint32_t startIndex, GlobalMemory& taskMemory)
    : memory(taskMemory), format(enumerated), index(startIndex)
{
}

HResult EnumFORMATETC::Next(std::uint32_t count, FORMATETC* formats, std::uint32_t* fetched)
{
  if (fetched != nullptr)
    *fetched = 0;
  else if (count != 1)
    return kSFalse;
  if (index != 0 || count == 0 || formats == nullptr)
    return kSFalse;

  TargetDevice* device = nullptr;
  if (format.targetDevice != nullptr)
  {
    // The receiver frees a target device with the task allocator.
    device = static_cast<TargetDevice*>(memory.TaskMemAlloc(format.targetDevice->size));
    if (device == nullptr)
      return kEOutOfMemory;
    std::memcpy(device, format.targetDevice, format.targetDevice->size);
  }
  formats[0] = format;
  formats[0].targetDevice = device;
  index = 1;
  if (fetched != nullptr)
    *fetched = 1;
  // Only one descriptor exists: a request for more is answered in part.
  return count == 1 ? kSOk : kSFalse;
}

HResult EnumFORMATETC::Skip(std::uint32_t count)
{
  // Widened so that a huge count cannot wrap around to a small index.
  if (static_cast<std::uint64_t>(index) + count >= 1)
    return kSFalse;
  index += count;
  return kSOk;
}

HResult EnumFORMATETC::Reset()
{
  index = 0;
  return kSOk;
}

HResult EnumFORMATETC::Clone(IEnumFORMATETC** out)
{
  if (out == nullptr)
    return kEPointer;
  *out = new (std::nothrow) EnumFORMATETC(format, index, memory);
  return *out != nullptr ? kSOk : kEOutOfMemory;
}

} // namespace DragAndDropHelpers
