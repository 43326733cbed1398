/*
 * Offers one file path as a shell file drop, the form in which a drop target expects dragged
 * files. A target may ask through QueryGetData or EnumFormatEtc what is on offer, and GetData then
 * builds a fresh memory block for each request. Global memory is reached through an interface
 * passed to the constructor, so allocation and locking can be replaced. The object is read-only:
 * storing data and change notifications are refused.
 */
#include <windows.h>
#include <shlobj.h>

#include "platform/win32/DataObject.h"

#include "core/Utf16Text.h"
#include "platform/win32/EnumFORMATETC.h"

#include <cstring>
#include <new>

namespace platform::win32::DragAndDropHelpers
{
namespace
{

// Aspect and medium are bit masks, so a request naming several media passes as long as global
// memory is among them.
bool IsOfferedFormat(const FORMATETC& format)
{
  return format.cfFormat == CF_HDROP && (format.dwAspect & DVASPECT_CONTENT) != 0 &&
         (format.tymed & TYMED_HGLOBAL) != 0;
}

class Kernel32Memory final : public GlobalMemory
{
public:
  HGLOBAL Alloc(UINT flags, SIZE_T bytes) override { return ::GlobalAlloc(flags, bytes); }
  void* Lock(HGLOBAL block) override { return ::GlobalLock(block); }
  void Unlock(HGLOBAL block) override { ::GlobalUnlock(block); }
  void Free(HGLOBAL block) override { ::GlobalFree(block); }
};

} // namespace

GlobalMemory& SystemGlobalMemory()
{
  static Kernel32Memory memory;
  return memory;
}

DataObject::DataObject(std::string pathUtf8, GlobalMemory& globalMemory)
    : ComObject(IID_IDataObject), memory(globalMemory),
      path(std::move(pathUtf8)), format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}
{
}

HRESULT DataObject::GetData(FORMATETC* requested, STGMEDIUM* medium)
{
  if (requested == nullptr || medium == nullptr)
    return E_INVALIDARG;
  if (!IsOfferedFormat(*requested))
    return DV_E_FORMATETC;

  // The DROPFILES header (the file list right after it, wide names), the
  // path and its zero, then the list's closing empty entry and two spare
  // bytes, which the zero fill supplies: 24 + 2 * (c + 1) bytes.
  static_assert(sizeof(DROPFILES) == 20 && sizeof(WCHAR) == sizeof(char16_t));
  const std::u16string wide = Utf8ToUtf16Lenient(path);
  // For C:\a.mid, 8 characters, this makes 20 + 2 * 9 + 4 = 42 bytes.
  const SIZE_T bytes = sizeof(DROPFILES) + sizeof(WCHAR) * (wide.size() + 1) + 4;
  HGLOBAL block = memory.Alloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (block == nullptr)
    return E_OUTOFMEMORY;
  auto* contents = static_cast<BYTE*>(memory.Lock(block));
  // Nobody else knows of the block yet, so it must be freed here.
  if (contents == nullptr)
  {
    memory.Free(block);
    return E_OUTOFMEMORY;
  }
  DROPFILES header{};
  // The offset from the start of the block to the file list.
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::memcpy(contents, &header, sizeof(header));
  std::memcpy(contents + sizeof(DROPFILES), wide.data(), sizeof(WCHAR) * wide.size());
  memory.Unlock(block);

  // The receiver owns the block from here and frees it.
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  // With no release object named, ReleaseStgMedium frees the block itself.
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT DataObject::GetDataHere(FORMATETC*, STGMEDIUM*)
{
  return E_NOTIMPL;
}

HRESULT DataObject::QueryGetData(FORMATETC* requested)
{
  if (requested == nullptr)
    return E_INVALIDARG;
  // The same test as in GetData, so both agree on what is offered.
  return IsOfferedFormat(*requested) ? S_OK : DV_E_FORMATETC;
}

HRESULT DataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out)
{
  // Cleared although the call fails, so a caller that looks at the pointer anyway finds null.
  if (out != nullptr)
    out->ptd = nullptr;
  return E_NOTIMPL;
}

HRESULT DataObject::SetData(FORMATETC*, STGMEDIUM*, BOOL)
{
  return E_NOTIMPL;
}

HRESULT DataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out)
{
  if (out == nullptr)
    return E_POINTER;
  // Only the reading direction has formats to list, as SetData accepts none.
  if (direction == DATADIR_GET)
  {
    *out = new (std::nothrow) EnumFORMATETC(format, 0);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  *out = nullptr;
  return E_NOTIMPL;
}

HRESULT DataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*)
{
  return E_NOTIMPL;
}

HRESULT DataObject::DUnadvise(DWORD)
{
  return E_NOTIMPL;
}

HRESULT DataObject::EnumDAdvise(IEnumSTATDATA**)
{
  return E_NOTIMPL;
}

} // namespace platform::win32::DragAndDropHelpers
