/*
 * Answers OLE's drag loop without state of its own: each reply depends only on that call's
 * arguments.
 */
#include <windows.h>
#include <ole2.h>

#include "platform/win32/DropSource.h"

namespace platform::win32::DragAndDropHelpers
{

DropSource::DropSource() : ComObject(IID_IDropSource) {}

HRESULT DropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState)
{
  // Tested before the button, so Escape cancels even when the left button is already up.
  if (escapePressed == TRUE)
    return DRAGDROP_S_CANCEL;
  if ((keyState & MK_LBUTTON) != 0)
    return S_OK;
  return DRAGDROP_S_DROP;
}

HRESULT DropSource::GiveFeedback(DWORD)
{
  return DRAGDROP_S_USEDEFAULTCURSORS;
}

} // namespace platform::win32::DragAndDropHelpers
