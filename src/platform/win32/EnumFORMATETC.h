#pragma once
// The format enumerator of a DataObject: walks its single format descriptor.
// Reference-counted like the data object (count 1 at creation). UI thread.
// Include after <windows.h>.

#include <objidl.h>

#include "platform/win32/ComObject.h"

namespace platform::win32::DragAndDropHelpers
{

class EnumFORMATETC final : public ComObject<IEnumFORMATETC>
{
public:
  // `format` is copied; its target device, if any, stays the caller's and is
  // handed out as a copy in task memory, which the receiver frees.
  EnumFORMATETC(const FORMATETC& format, ULONG index);

  HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* formats, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override;

private:
  ~EnumFORMATETC() override = default;

  FORMATETC format;
  ULONG index; // 0 before the descriptor, 1 after it
};

} // namespace platform::win32::DragAndDropHelpers
