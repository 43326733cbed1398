#pragma once
// Simulated file drag. DragFile plays a gesture the test scripted beforehand
// against one drop target, the host's arrangement, which takes the file when
// the button is let go over it. The pointer stays where the last gesture left
// it. It refuses what the real backends refuse and ends as they do: the
// button let go drops, Escape cancels, a drop where no target takes the file
// is a cancel. By default the gesture plays inside DragFile, as OLE's modal
// loop does (so the hand's moves must be known in advance); EndsLater makes
// it play when the test says, as an X11 drag ends from the host's loop.
//
//   platform::sim::Simulation sim;
//   platform::sim::SimDragDrop dragDrop{sim.input};   // installs itself
//   sim.input.PressPrimary();
//   dragDrop.ScriptGesture({DragStep::EnterTarget, DragStep::ReleaseButton});
//   ... code under test calls DragFile ...
//   dragDrop.Target().droppedPaths  // what the host received

#include "platform/DragDropService.h"
#include "platform/sim/SimInput.h"

#include <cstdint>
#include <optional>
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
  std::vector<std::string> droppedPaths;
};

class SimDragDrop final : public DragDropService
{
public:
  explicit SimDragDrop(SimInput& input);
  ~SimDragDrop() override;
  SimDragDrop(const SimDragDrop&) = delete;
  SimDragDrop& operator=(const SimDragDrop&) = delete;

  bool DragFile(const std::string& pathUtf8, DragEnded onEnd) override;

  // --- driving ---
  // The moves of the next drag. When they run out the button is let go
  // where the pointer is.
  void ScriptGesture(std::vector<DragStep> steps) { script = std::move(steps); }
  // Whether the target takes files (true by default).
  void TargetAccepts(bool accept) { accepting = accept; }
  // Where the pointer is: over the target or elsewhere (at first). The
  // gesture's moves change it and it stays where they leave it.
  void PointerOverTarget(bool overTarget) { over = overTarget; }
  // Whether DragFile returns with the drag still running (false by default).
  void EndsLater(bool later) { endsLater = later; }
  // Plays the running drag's gesture to its end; false when none runs.
  bool FinishDrag();
  void Reset();

  // --- inspection ---
  const DropTargetLog& Target() const { return target; }
  int Drags() const { return drags; }
  // How the last drag ended; nothing while it runs or before any.
  std::optional<DragEnd> LastEnd() const { return lastEnd; }
  // Whether a DragFile is running.
  bool Dragging() const { return dragging; }

private:
  bool PrimaryDown() const;
  DragEnd Play(const std::vector<DragStep>& steps);

  SimInput& input;
  DragDropService* previous = nullptr;

  std::vector<DragStep> script;
  bool accepting = true;
  bool over = false;
  DropTargetLog target;
  bool endsLater = false;
  bool dragging = false;
  int drags = 0;
  std::string draggedPath;
  std::vector<DragStep> running;
  DragEnded onEnd;
  std::optional<DragEnd> lastEnd;
};

} // namespace platform::sim
