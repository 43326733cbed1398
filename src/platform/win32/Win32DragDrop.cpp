#include "platform/win32/Win32DragDrop.h"

#include <windows.h>
#include <ole2.h>

#include "platform/win32/DataObject.h"
#include "platform/win32/DropSource.h"

#include <new>

namespace platform::win32
{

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
  auto* dataObject = new (std::nothrow) DragAndDropHelpers::DataObject(pathUtf8);
  auto* dropSource = new (std::nothrow) DragAndDropHelpers::DropSource();
  HRESULT dragged = E_OUTOFMEMORY;
  DWORD effect = DROPEFFECT_NONE;
  if (dataObject != nullptr && dropSource != nullptr)
    dragged = ::DoDragDrop(dataObject, dropSource, DROPEFFECT_COPY, &effect);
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

} // namespace platform::win32
