#pragma once
// Simulated OLE drag-and-drop. DoDragDrop plays a gesture the test scripted
// beforehand (the real call blocks in a modal loop, so the hand's moves must
// be known in advance) against one drop target that behaves as a host's
// arrangement: on entering it enumerates the formats and asks QueryGetData,
// on the drop it takes GetData for CF_HDROP, reads the DROPFILES block,
// records the path and frees the block. Global and task memory are counted
// so that a test can see leaks.
//
//   platform::sim::Simulation sim;
//   platform::sim::SimDragDrop dragDrop{sim.input};   // installs itself
//   sim.input.PressPrimary();
//   dragDrop.ScriptGesture({DragStep::EnterTarget, DragStep::ReleaseButton});
//   ... code under test calls DoDragDrop ...
//   dragDrop.Target().droppedPaths  // what the host received

#include "platform/DragDropService.h"
#include "platform/sim/SimInput.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::sim
{

// One move of the hand during a drag; each loop round plays one.
enum class DragStep
{
  EnterTarget,   // the pointer moves over the drop target
  LeaveTarget,   // ... and away from it
  Hover,         // the pointer stays where it is
  PressEscape,   // escape is pressed in this round
  ReleaseButton, // the primary mouse button is let go
};

// What the drop target (the host's arrangement) saw.
struct DropTargetLog
{
  int enters = 0;
  int leaves = 0;
  int drops = 0;
  std::vector<std::uint16_t> enumeratedFormats;
  std::vector<std::pair<std::uint16_t, HResult>> queries; // QueryGetData answers by clipboard format
  HResult getDataResult = kSOk;                           // of the last GetData
  std::vector<std::u16string> droppedWidePaths;           // as the DROPFILES list holds them
  std::vector<std::string> droppedPaths;                  // the same in UTF-8
  bool listTerminated = false;                            // the last list ended with an empty entry
};

class SimDragDrop final : public DragDropService
{
public:
  explicit SimDragDrop(SimInput& input);
  ~SimDragDrop() override;
  SimDragDrop(const SimDragDrop&) = delete;
  SimDragDrop& operator=(const SimDragDrop&) = delete;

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

  // --- driving ---
  // The moves of the next drag. When they run out the button is let go
  // where the pointer is.
  void ScriptGesture(std::vector<DragStep> steps) { script = std::move(steps); }
  // What OleInitialize answers next (S_OK by default; S_FALSE when nested).
  void FailOleInitialize(HResult failure) { initFailure = failure; }
  void FailGlobalAlloc(bool fail) { failAlloc = fail; }
  void FailGlobalLock(bool fail) { failLock = fail; }
  // The target keeps its reference to the data object after the drop
  // until ReleaseHeldData, as some hosts do while they import the file.
  void HoldDataAfterDrop(bool hold) { holdAfterDrop = hold; }
  void ReleaseHeldData();
  void Reset();

  // --- inspection ---
  const DropTargetLog& Target() const { return target; }
  int Drags() const { return drags; }
  HResult LastDragResult() const { return lastResult; }
  std::uint32_t LastAllowedEffects() const { return lastAllowed; }
  int FeedbackCalls() const { return feedbackCalls; }
  std::vector<HResult> SourceAnswers() const { return sourceAnswers; }
  // OleInitialize successes not yet balanced; OleUninitialize calls without one.
  int OleDepth() const { return oleDepth; }
  int UnbalancedUninitializes() const { return unbalancedUninit; }
  // Whether a DoDragDrop is running.
  bool Dragging() const { return dragging; }
  std::size_t LiveGlobalBlocks() const { return blocks.size(); }
  std::uint32_t LastAllocFlags() const { return lastAllocFlags; }
  std::size_t LiveTaskBlocks() const { return taskBlocks.size(); }

private:
  struct Block
  {
    std::vector<std::uint8_t> bytes;
    int locks = 0;
  };

  void Enter(IDataObject* data);
  void Leave(IDataObject* data);
  void Drop(IDataObject* data);
  std::uint32_t KeyState() const;

  SimInput& input;
  DragDropService* previous = nullptr;

  std::vector<DragStep> script;
  HResult initFailure = kSOk;
  bool failAlloc = false;
  bool failLock = false;
  bool holdAfterDrop = false;
  std::vector<IDataObject*> held;

  DropTargetLog target;
  bool accepts = false;
  bool dragging = false;
  int drags = 0;
  HResult lastResult = kSOk;
  std::uint32_t lastAllowed = 0;
  int feedbackCalls = 0;
  std::vector<HResult> sourceAnswers;
  int oleDepth = 0;
  int unbalancedUninit = 0;

  std::map<GlobalHandle, Block> blocks;
  std::uintptr_t nextHandle = 0x1000;
  std::uint32_t lastAllocFlags = 0;
  std::set<void*> taskBlocks;
};

} // namespace platform::sim
