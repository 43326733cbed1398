#include "platform/DragDropService.h"

namespace platform
{
namespace
{

// No OLE: initialisation fails, no drag runs and no memory is handed out.
class InertDragDropService final : public DragDropService
{
public:
  HResult OleInitialize() override { return kEFail; }
  void OleUninitialize() override {}
  HResult DoDragDrop(IDataObject*, IDropSource*, std::uint32_t, std::uint32_t* effect) override
  {
    if (effect != nullptr)
      *effect = kDropEffectNone;
    return kEFail;
  }
  GlobalHandle GlobalAlloc(std::uint32_t, std::size_t) override { return nullptr; }
  void* GlobalLock(GlobalHandle) override { return nullptr; }
  bool GlobalUnlock(GlobalHandle) override { return false; }
  std::size_t GlobalSize(GlobalHandle) override { return 0; }
  GlobalHandle GlobalFree(GlobalHandle block) override { return block; }
  void* TaskMemAlloc(std::size_t) override { return nullptr; }
  void TaskMemFree(void*) override {}
};

ServiceSlot<DragDropService> slot;

} // namespace

DragDropService& DragDrop()
{
  static InertDragDropService inert;
  return slot.Current(inert);
}

DragDropService* Install(DragDropService* backend)
{
  return slot.Install(backend);
}

} // namespace platform
