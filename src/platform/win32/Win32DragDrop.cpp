#include "platform/win32/Win32DragDrop.h"

#include <windows.h>
#include <ole2.h>

namespace platform::win32
{
namespace
{

// The platform's COM interfaces have the system's layout (vtable first,
// methods in the same order), so our objects go to OLE as they are.
::IDataObject* ToSystem(platform::IDataObject* data)
{
  return reinterpret_cast<::IDataObject*>(data);
}
::IDropSource* ToSystem(platform::IDropSource* source)
{
  return reinterpret_cast<::IDropSource*>(source);
}
HGLOBAL ToHglobal(GlobalHandle block)
{
  return reinterpret_cast<HGLOBAL>(block);
}
GlobalHandle FromHglobal(HGLOBAL block)
{
  return reinterpret_cast<GlobalHandle>(block);
}

} // namespace

HResult Win32DragDrop::OleInitialize()
{
  return ::OleInitialize(nullptr);
}

void Win32DragDrop::OleUninitialize()
{
  ::OleUninitialize();
}

HResult Win32DragDrop::DoDragDrop(platform::IDataObject* data, platform::IDropSource* source,
                                  std::uint32_t allowedEffects, std::uint32_t* effect)
{
  DWORD finalEffect = DROPEFFECT_NONE;
  const HRESULT result = ::DoDragDrop(ToSystem(data), ToSystem(source), allowedEffects, &finalEffect);
  if (effect != nullptr)
    *effect = finalEffect;
  return result;
}

GlobalHandle Win32DragDrop::GlobalAlloc(std::uint32_t flags, std::size_t bytes)
{
  return FromHglobal(::GlobalAlloc(flags, bytes));
}

void* Win32DragDrop::GlobalLock(GlobalHandle block)
{
  return ::GlobalLock(ToHglobal(block));
}

bool Win32DragDrop::GlobalUnlock(GlobalHandle block)
{
  // FALSE with NO_ERROR means "unlocked and no lock left", which is success.
  SetLastError(NO_ERROR);
  return ::GlobalUnlock(ToHglobal(block)) != FALSE || GetLastError() == NO_ERROR;
}

std::size_t Win32DragDrop::GlobalSize(GlobalHandle block)
{
  return ::GlobalSize(ToHglobal(block));
}

GlobalHandle Win32DragDrop::GlobalFree(GlobalHandle block)
{
  return FromHglobal(::GlobalFree(ToHglobal(block)));
}

void* Win32DragDrop::TaskMemAlloc(std::size_t bytes)
{
  return CoTaskMemAlloc(bytes);
}

void Win32DragDrop::TaskMemFree(void* memory)
{
  CoTaskMemFree(memory);
}

} // namespace platform::win32
