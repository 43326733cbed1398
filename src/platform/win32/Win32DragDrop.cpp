#include "platform/win32/Win32DragDrop.h"

#include <windows.h>
#include <ole2.h>

#include "export/DataObject.h"
#include "export/DropSource.h"

#include <new>

namespace platform::win32
{
namespace
{

// The COM shapes have the system's layout (vtable first, methods in the same
// order), so our objects go to OLE as they are.
::IDataObject* ToSystem(ole::IDataObject* data)
{
  return reinterpret_cast<::IDataObject*>(data);
}
::IDropSource* ToSystem(ole::IDropSource* source)
{
  return reinterpret_cast<::IDropSource*>(source);
}
HGLOBAL ToHglobal(ole::GlobalHandle block)
{
  return reinterpret_cast<HGLOBAL>(block);
}
ole::GlobalHandle FromHglobal(HGLOBAL block)
{
  return reinterpret_cast<ole::GlobalHandle>(block);
}

} // namespace

bool Win32DragDrop::DragFile(const std::string& pathUtf8, DragEnded onEnd)
{
  // DoDragDrop runs the host's messages while it waits: a page message
  // among them must not start a drag inside this one.
  if (dragging || !IsAbsoluteFilePath(pathUtf8))
    return false;
  dragging = true;

  // A failed initialisation does not stop the attempt (the host's COM
  // apartment may do); only a success is balanced.
  const HRESULT initialised = ::OleInitialize(nullptr);
  auto* dataObject = new (std::nothrow) DragAndDropHelpers::DataObject(pathUtf8, *this);
  auto* dropSource = new (std::nothrow) DragAndDropHelpers::DropSource();
  HRESULT dragged = E_OUTOFMEMORY;
  DWORD effect = DROPEFFECT_NONE;
  if (dataObject != nullptr && dropSource != nullptr)
    dragged = ::DoDragDrop(ToSystem(dataObject), ToSystem(dropSource), DROPEFFECT_COPY, &effect);
  // The drop target may still hold the data object; it lives until its last release.
  if (dataObject != nullptr)
    dataObject->Release();
  if (dropSource != nullptr)
    dropSource->Release();
  if (initialised == S_OK || initialised == S_FALSE)
    ::OleUninitialize();
  dragging = false;

  if (dragged != DRAGDROP_S_DROP && dragged != DRAGDROP_S_CANCEL)
    return false; // no drag ran (out of memory, OLE refused it)
  if (onEnd)
    onEnd(dragged == DRAGDROP_S_DROP && effect != DROPEFFECT_NONE ? DragEnd::Dropped : DragEnd::Cancelled);
  return true;
}

ole::GlobalHandle Win32DragDrop::GlobalAlloc(std::uint32_t flags, std::size_t bytes)
{
  return FromHglobal(::GlobalAlloc(flags, bytes));
}

void* Win32DragDrop::GlobalLock(ole::GlobalHandle block)
{
  return ::GlobalLock(ToHglobal(block));
}

bool Win32DragDrop::GlobalUnlock(ole::GlobalHandle block)
{
  // FALSE with NO_ERROR means "unlocked and no lock left", which is success.
  SetLastError(NO_ERROR);
  return ::GlobalUnlock(ToHglobal(block)) != FALSE || GetLastError() == NO_ERROR;
}

std::size_t Win32DragDrop::GlobalSize(ole::GlobalHandle block)
{
  return ::GlobalSize(ToHglobal(block));
}

ole::GlobalHandle Win32DragDrop::GlobalFree(ole::GlobalHandle block)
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
