#pragma once
// The data object of a file drag: offers one file path as a CF_HDROP block in
// global memory, the one format a Windows host reads for a file drop.
// Created with a count of 1 and deleted by its last Release (the drop target
// may hold it past the drag). UI thread. Include after <windows.h>.

#include <objidl.h>

#include "platform/win32/ComObject.h"

#include <string>

namespace platform::win32::DragAndDropHelpers
{

// Where GetData's blocks come from: kernel32's global memory, which the
// receiver frees (ReleaseStgMedium). Each call fails as its kernel32
// counterpart does: Alloc and Lock with null.
class GlobalMemory
{
public:
  virtual HGLOBAL Alloc(UINT flags, SIZE_T bytes) = 0;
  virtual void* Lock(HGLOBAL block) = 0;
  virtual void Unlock(HGLOBAL block) = 0;
  virtual void Free(HGLOBAL block) = 0;

protected:
  ~GlobalMemory() = default;
};

// GlobalAlloc, GlobalLock, GlobalUnlock and GlobalFree.
GlobalMemory& SystemGlobalMemory();

class DataObject final : public ComObject<IDataObject>
{
public:
  // `memory` outlives the object.
  explicit DataObject(std::string pathUtf8, GlobalMemory& memory = SystemGlobalMemory());

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** out) override;

private:
  ~DataObject() override = default;

  GlobalMemory& memory;
  std::string path;
  FORMATETC format;
};

} // namespace platform::win32::DragAndDropHelpers
