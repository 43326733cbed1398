#pragma once
// The drop source of a file drag: decides from the escape key and the mouse
// button whether the drag goes on, drops or is cancelled. Reference-counted
// (count 1 at creation). UI thread. Include after <windows.h>.

#include <oleidl.h>

#include "platform/win32/ComObject.h"

namespace platform::win32::DragAndDropHelpers
{

class DropSource final : public ComObject<IDropSource>
{
public:
  DropSource();

  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;

private:
  ~DropSource() override = default;
};

} // namespace platform::win32::DragAndDropHelpers
