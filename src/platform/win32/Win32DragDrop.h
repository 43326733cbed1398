#pragma once
// OLE drag-and-drop and the memory it hands across: ole32 and kernel32 calls.
// UI thread.

#include "platform/DragDropService.h"

namespace platform::win32
{

class Win32DragDrop final : public DragDropService
{
public:
  HResult OleInitialize() override;
  void OleUninitialize() override;
  HResult DoDragDrop(IDataObject* data, IDropSource* source, std::uint32_t allowedEffects,
                     std::uint32_t* effect) override;
  GlobalHandle GlobalAlloc(std::uint32_t flags, std::size_t bytes) override;
  void* GlobalLock(GlobalHandle block) override;
  bool GlobalUnlock(GlobalHandle block) override;
  std::size_t GlobalSize(GlobalHandle block) override;
  GlobalHandle GlobalFree(GlobalHandle block) override;
  void* TaskMemAlloc(std::size_t bytes) override;
  void TaskMemFree(void* memory) override;
};

} // namespace platform::win32
