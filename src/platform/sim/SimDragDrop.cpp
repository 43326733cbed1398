/*
 * Plays a scripted drag gesture against a single simulated drop target and reports how it ended.
 * DragFile takes over the script and the callback, then FinishDrag runs Play, either at once or
 * when the test calls it. The button state lives in the shared SimInput, so a gesture's release is
 * visible there too.
 */
#include "platform/sim/SimDragDrop.h"

namespace platform::sim
{

namespace
{

// Rounds a drag may run past its script before the simulation gives up on a
// hand that never lets the button go.
constexpr std::size_t kSpareRounds = 16;

} // namespace

SimDragDrop::SimDragDrop(SimInput& inputState) : input(inputState)
{
  // The service installed before is kept and put back by the destructor, so nested instances must
  // be destroyed in reverse order.
  previous = Install(static_cast<DragDropService*>(this));
}

SimDragDrop::~SimDragDrop()
{
  Install(previous);
}

bool SimDragDrop::PrimaryDown() const
{
  return input.PrimaryButtonDown();
}

bool SimDragDrop::DragFile(const std::string& pathUtf8, DragEnded whenEnded)
{
  if (dragging || !IsAbsoluteFilePath(pathUtf8))
    return false;
  ++drags;
  dragging = true;
  draggedPath = pathUtf8;
  // A script serves one drag: without a new one, the next drag lets the button go in its first
  // round.
  running = std::move(script);
  script.clear();
  onEnd = std::move(whenEnded);
  lastEnd.reset();
  if (!endsLater)
    FinishDrag();
  return true;
}

bool SimDragDrop::FinishDrag()
{
  if (!dragging)
    return false;
  const DragEnd end = Play(running);
  running.clear();
  dragging = false;
  lastEnd = end;
  // The drag is over before its end is told: the callback may start the next.
  const DragEnded told = std::move(onEnd);
  // Cleared before the call, because a drag started inside the callback stores its own onEnd here.
  onEnd = nullptr;
  if (told)
    told(end);
  return true;
}

DragEnd SimDragDrop::Play(const std::vector<DragStep>& steps)
{
  for (std::size_t round = 0;; ++round)
  {
    bool escape = false;
    const DragStep step = round < steps.size() ? steps[round] : DragStep::ReleaseButton;
    switch (step)
    {
    case DragStep::EnterTarget:
      target.enters += over ? 0 : 1;
      over = true;
      break;
    case DragStep::LeaveTarget:
      target.leaves += over ? 1 : 0;
      over = false;
      break;
    case DragStep::Hover: break;
    case DragStep::PressEscape: escape = true; break;
    case DragStep::ReleaseButton: input.ReleasePrimary(); break;
    }

    if (escape || round > steps.size() + kSpareRounds)
    {
      target.leaves += over ? 1 : 0;
      return DragEnd::Cancelled;
    }
    // The button is read after every step, so a drag begun with it already up ends in round 0:
    // EnterTarget alone then drops on an accepting target.
    if (!PrimaryDown())
    {
      if (over && accepting)
      {
        ++target.drops;
        target.droppedPaths.push_back(draggedPath);
        return DragEnd::Dropped;
      }
      target.leaves += over ? 1 : 0;
      return DragEnd::Cancelled;
    }
  }
}

void SimDragDrop::Reset()
{
  script.clear();
  accepting = true;
  target = DropTargetLog{};
  over = false;
  endsLater = false;
  dragging = false;
  drags = 0;
  draggedPath.clear();
  running.clear();
  onEnd = nullptr;
  lastEnd.reset();
}

} // namespace platform::sim
