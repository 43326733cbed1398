/*
 * Plays a scripted drag in one blocking loop and logs what a single drop target saw of it. Each
 * round applies one step, then looks for escape, then for the primary button being up. The button
 * state lives in the shared SimInput, so it must be pressed before DragFile runs; otherwise the
 * drag ends in its first round.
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
  previous = Install(static_cast<DragDropService*>(this));
}

SimDragDrop::~SimDragDrop()
{
  // Puts back the service found at construction, so nested instances have to be destroyed in
  // reverse order.
  Install(previous);
}

bool SimDragDrop::PrimaryDown() const
{
  const int primary = input.MouseButtonsSwapped() ? kVkRButton : kVkLButton;
  return (static_cast<std::uint16_t>(input.AsyncKeyState(primary)) & 0x8000u) != 0;
}

DragResult SimDragDrop::DragFile(const std::string& pathUtf8, std::uint32_t allowedEffects)
{
  // A refused call changes only lastResult; the script stays for the next drag.
  if (!IsAbsoluteFilePath(pathUtf8) || (allowedEffects & kDropEffectCopy) == 0)
    return lastResult = DragResult{};
  ++drags;
  lastAllowed = allowedEffects;
  dragging = true;
  const std::vector<DragStep> steps = std::move(script);
  script.clear();

  DragResult result{DragEnd::Cancelled, kDropEffectNone};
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

    // Escape is tested before the button, so it cancels even when the button is already up.
    if (escape || round > steps.size() + kSpareRounds)
    {
      target.leaves += over ? 1 : 0;
      break;
    }
    if (!PrimaryDown())
    {
      if (over && accepting)
      {
        ++target.drops;
        target.droppedPaths.push_back(pathUtf8);
        result = DragResult{DragEnd::Dropped, kDropEffectCopy};
      }
      else
      {
        // A target that refuses the file logs a leave, yet `over` stays true for the next drag.
        target.leaves += over ? 1 : 0;
      }
      break;
    }
  }
  dragging = false;
  lastResult = result;
  return result;
}

void SimDragDrop::Reset()
{
  script.clear();
  accepting = true;
  target = DropTargetLog{};
  over = false;
  dragging = false;
  drags = 0;
  lastResult = DragResult{};
  lastAllowed = 0;
}

} // namespace platform::sim
