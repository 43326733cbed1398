/*
 * Serves one file path to a drop target as a CF_HDROP block. A target may ask through QueryGetData
 * or the enumerator what is offered, then GetData builds the block from the stored path and copies
 * it into global memory. The object keeps no copy of the block, so each request gets its own.
 * Storing data, filling a caller's medium and change notifications are declined.
 */
#include "export/DataObject.h"

#include <cstring>
#include <new>

#include "core/Utf16Text.h"
#include "export/EnumFORMATETC.h"

namespace DragAndDropHelpers
{
namespace
{

using namespace ole;

bool IsOfferedFormat(const FORMATETC& format)
{
  // Aspect and medium are bit masks, so a request that lists several is accepted if the offered
  // one is among them.
  return format.format == kCfHDrop && (format.aspect & kDvAspectContent) != 0 && (format.tymed & kTymedHGlobal) != 0;
}

// Writes over existing bytes: `out` must already reach at + 4.
void PutLittle32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> BuildDropFilesBlock(const std::string& pathUtf8)
{
  constexpr std::size_t kHeader = sizeof(DROPFILES);
  static_assert(kHeader == 20, "DROPFILES is five 32-bit fields");
  // The lenient conversion cannot reject a path, so a block is always built. A path of 4 UTF-16
  // units takes 20 + 2 * 5 + 4 = 34 bytes.
  const std::u16string wide = Utf8ToUtf16Lenient(pathUtf8);
  // Header, the path and its zero, then the list's closing empty entry and two spare bytes.
  std::vector<std::uint8_t> block(kHeader + 2 * (wide.size() + 1) + 4, 0);
  PutLittle32(block, 0, static_cast<std::uint32_t>(kHeader)); // the file list follows the header
  PutLittle32(block, 16, 1);                                  // the list is UTF-16
  // Only the characters are written; the zeros that end the path and the list are there from the
  // fill.
  for (std::size_t i = 0; i < wide.size(); ++i)
  {
    block[kHeader + 2 * i] = static_cast<std::uint8_t>(wide[i] & 0xFF);
    block[kHeader + 2 * i + 1] = static_cast<std::uint8_t>(wide[i] >> 8);
  }
  return block;
}

DataObject::DataObject(std::string pathUtf8, GlobalMemory& globalMemory)
    : memory(globalMemory), path(std::move(pathUtf8)), format{kCfHDrop, nullptr, kDvAspectContent, -1, kTymedHGlobal}
{
}

HResult DataObject::GetData(FORMATETC* requested, STGMEDIUM* medium)
{
  if (requested == nullptr || medium == nullptr)
    return kEInvalidArg;
  if (!IsOfferedFormat(*requested))
    return kDvEFormatEtc;

  const std::vector<std::uint8_t> contents = BuildDropFilesBlock(path);
  GlobalHandle block = memory.GlobalAlloc(kGmemMoveable | kGmemZeroInit, contents.size());
  if (block == nullptr)
    return kEOutOfMemory;
  // A moveable block's handle is not its address: the lock gives the pointer, valid until the
  // unlock.
  void* bytes = memory.GlobalLock(block);
  if (bytes == nullptr)
  {
    // The receiver has not been given the block yet, so it is freed here.
    memory.GlobalFree(block);
    return kEOutOfMemory;
  }
  std::memcpy(bytes, contents.data(), contents.size());
  memory.GlobalUnlock(block);

  // The receiver owns the block from here and frees it.
  medium->tymed = kTymedHGlobal;
  medium->hGlobal = block;
  medium->releaseInterface = nullptr;
  return kSOk;
}

HResult DataObject::GetDataHere(FORMATETC*, STGMEDIUM*)
{
  return kENotImpl;
}

HResult DataObject::QueryGetData(FORMATETC* requested)
{
  if (requested == nullptr)
    return kEInvalidArg;
  // The same test as in GetData, so the two agree on what is offered.
  return IsOfferedFormat(*requested) ? kSOk : kDvEFormatEtc;
}

HResult DataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out)
{
  // COM callers may look at this pointer even on failure, so it is cleared.
  if (out != nullptr)
    out->targetDevice = nullptr;
  return kENotImpl;
}

HResult DataObject::SetData(FORMATETC*, STGMEDIUM*, std::int32_t)
{
  return kENotImpl;
}

HResult DataObject::EnumFormatEtc(std::uint32_t direction, IEnumFORMATETC** out)
{
  if (out == nullptr)
    return kEPointer;
  if (direction == kDataDirGet)
  {
    *out = new (std::nothrow) EnumFORMATETC(format, 0, memory);
    // The enumerator starts before its one descriptor with a count of 1, which the caller
    // releases.
    return *out != nullptr ? kSOk : kEOutOfMemory;
  }
  *out = nullptr;
  return kENotImpl;
}

HResult DataObject::DAdvise(FORMATETC*, std::uint32_t, IUnknown*, std::uint32_t*)
{
  return kENotImpl;
}

HResult DataObject::DUnadvise(std::uint32_t)
{
  return kENotImpl;
}

HResult DataObject::EnumDAdvise(IUnknown**)
{
  return kENotImpl;
}

} // namespace DragAndDropHelpers
