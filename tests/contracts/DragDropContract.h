#pragma once
// The file drag's contract: a file offered by its path reaches a host's drop
// target as that path, whatever the platform carries it in; what no target
// could open is refused before any drag starts; and a drag ends when the
// primary button is up, at once, with a drop only where a target takes it.
//
// The backend supplies the host's side:
//   void OfferDropTarget(bool accept); // a drop target under the pointer
//   void WithdrawDropTarget();         // ... and none there any more
//   std::vector<std::string> DroppedFiles(); // the paths the target read

#include "contracts/Backend.h"

#include "platform/DragDropService.h"
#include "platform/FolderService.h"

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
};
TYPED_TEST_SUITE_P(DragDropContract);

TYPED_TEST_P(DragDropContract, WhatNoTargetCouldOpenIsRefusedBeforeAnyDrag)
{
  this->backend.OfferDropTarget(true);
  struct Case
  {
    const char* what;
    std::string path;
    std::uint32_t effects;
  };
  const Case cases[] = {
      {"no path", "", platform::kDropEffectCopy},
      {"a relative path", "LyraNexus/song.mid", platform::kDropEffectCopy},
      {"no copy allowed", this->FileInTemp(), platform::kDropEffectNone},
      {"only a move allowed", this->FileInTemp(), platform::kDropEffectMove},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::DragDrop().DragFile(c.path, c.effects), platform::DragResult{}) << c.what;
  this->RunFor(50);
  EXPECT_TRUE(this->backend.DroppedFiles().empty());
}

TYPED_TEST_P(DragDropContract, WithTheButtonUpTheFileDropsAtOnceOnATargetThatTakesIt)
{
  this->backend.OfferDropTarget(true);
  const std::string path = this->FileInTemp();
  EXPECT_EQ(platform::DragDrop().DragFile(path, platform::kDropEffectCopy),
            (platform::DragResult{platform::DragEnd::Dropped, platform::kDropEffectCopy}));
  EXPECT_TRUE(this->RunUntil([&] { return !this->backend.DroppedFiles().empty(); }));
  EXPECT_EQ(this->backend.DroppedFiles(), std::vector<std::string>{path}) << "the same path, non-ASCII letters and all";
}

TYPED_TEST_P(DragDropContract, ARefusingTargetOrNoTargetEndsTheDragWithoutADrop)
{
  const platform::DragResult cancelled{platform::DragEnd::Cancelled, platform::kDropEffectNone};
  this->backend.OfferDropTarget(false);
  EXPECT_EQ(platform::DragDrop().DragFile(this->FileInTemp(), platform::kDropEffectCopy), cancelled);
  this->backend.WithdrawDropTarget();
  EXPECT_EQ(platform::DragDrop().DragFile(this->FileInTemp(), platform::kDropEffectCopy), cancelled);
  this->RunFor(50);
  EXPECT_TRUE(this->backend.DroppedFiles().empty());
}

REGISTER_TYPED_TEST_SUITE_P(DragDropContract, WhatNoTargetCouldOpenIsRefusedBeforeAnyDrag,
                            WithTheButtonUpTheFileDropsAtOnceOnATargetThatTakesIt,
                            ARefusingTargetOrNoTargetEndsTheDragWithoutADrop);

} // namespace contracts
