#pragma once
// The file drag's contract: a file offered by its path reaches a host's drop
// target as that path, whatever the platform carries it in; what no target
// could open is refused before any drag starts; a drag ends when the
// primary button is up, with a drop only where a target takes it; and its
// end is heard once, on the loop's thread, after which the next drag may
// start (even from the end's own callback).
//
// The backend supplies the host's side:
//   void OfferDropTarget(bool accept); // a drop target under the pointer
//   void WithdrawDropTarget();         // ... and none there any more
//   std::vector<std::string> DroppedFiles(); // the paths the target read

#include "contracts/Backend.h"

#include "platform/DragDropService.h"
#include "platform/FolderService.h"

#include <optional>
#include <string>
#include <vector>

namespace contracts
{

template <class Backend>
class DragDropContract : public ContractTest<Backend>
{
protected:
  // An absolute path on this backend; the file need not exist.
  static std::string FileInTemp()
  {
    return platform::Folders().TempFolder() + "Accord \xC3\xA9t\xC3\xA9 \xE2\x99\xAF.mid";
  }
  // Starts a drag and runs the loop until it ends: how it ended, and how
  // many times the end was heard. Nothing when it did not start.
  std::optional<platform::DragEnd> Drag(const std::string& path)
  {
    ends.clear();
    if (!platform::DragDrop().DragFile(path, [this](platform::DragEnd end) { ends.push_back(end); }))
      return std::nullopt;
    this->RunUntil([this] { return !ends.empty(); }, 10000);
    this->RunFor(50); // a second end would come now
    EXPECT_EQ(ends.size(), 1u) << "the end is heard once";
    return ends.empty() ? std::nullopt : std::optional(ends.front());
  }

  std::vector<platform::DragEnd> ends;
};
TYPED_TEST_SUITE_P(DragDropContract);

TYPED_TEST_P(DragDropContract, WhatNoTargetCouldOpenIsRefusedBeforeAnyDrag)
{
  this->backend.OfferDropTarget(true);
  for (const std::string path : {"", "LyraNexus/song.mid"})
  {
    bool ended = false;
    EXPECT_FALSE(platform::DragDrop().DragFile(path, [&ended](platform::DragEnd) { ended = true; })) << path;
    this->RunFor(50);
    EXPECT_FALSE(ended) << path;
  }
  EXPECT_TRUE(this->backend.DroppedFiles().empty());
}

TYPED_TEST_P(DragDropContract, WithTheButtonUpTheFileDropsOnATargetThatTakesIt)
{
  this->backend.OfferDropTarget(true);
  const std::string path = this->FileInTemp();
  EXPECT_EQ(this->Drag(path), platform::DragEnd::Dropped);
  EXPECT_TRUE(this->RunUntil([&] { return !this->backend.DroppedFiles().empty(); }));
  EXPECT_EQ(this->backend.DroppedFiles(), std::vector<std::string>{path}) << "the same path, non-ASCII letters and all";
}

TYPED_TEST_P(DragDropContract, ARefusingTargetOrNoTargetEndsTheDragWithoutADrop)
{
  this->backend.OfferDropTarget(false);
  EXPECT_EQ(this->Drag(this->FileInTemp()), platform::DragEnd::Cancelled);
  this->backend.WithdrawDropTarget();
  EXPECT_EQ(this->Drag(this->FileInTemp()), platform::DragEnd::Cancelled);
  this->RunFor(50);
  EXPECT_TRUE(this->backend.DroppedFiles().empty());
}

// The page may start its next drag as soon as one is over; the backend has
// let go of the ended one before it says so.
TYPED_TEST_P(DragDropContract, TheNextDragMayStartFromTheEndOfTheLast)
{
  this->backend.OfferDropTarget(true);
  std::vector<platform::DragEnd> seen;
  bool restarted = false;
  const std::string path = this->FileInTemp();
  ASSERT_TRUE(platform::DragDrop().DragFile(path, [&](platform::DragEnd end) {
    seen.push_back(end);
    restarted = platform::DragDrop().DragFile(path, [&seen](platform::DragEnd next) { seen.push_back(next); });
  }));
  EXPECT_TRUE(this->RunUntil([&] { return seen.size() >= 2; }, 10000));
  EXPECT_TRUE(restarted);
  EXPECT_EQ(seen, (std::vector<platform::DragEnd>{platform::DragEnd::Dropped, platform::DragEnd::Dropped}));
}

REGISTER_TYPED_TEST_SUITE_P(DragDropContract, WhatNoTargetCouldOpenIsRefusedBeforeAnyDrag,
                            WithTheButtonUpTheFileDropsOnATargetThatTakesIt,
                            ARefusingTargetOrNoTargetEndsTheDragWithoutADrop, TheNextDragMayStartFromTheEndOfTheLast);

} // namespace contracts
