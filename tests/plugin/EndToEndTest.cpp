// A song travels as it does in a host: from the page (an "SAMFUI" message
// with tag 110) or from a saved project (setState), out of process() as
// VST3 note events at exact sample offsets.

#include "CoreFixture.h"

#include "fixtures/HostSide.h"
#include "fixtures/WebAppContract.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Steinberg;
using coretest::CoreFixture;

namespace
{
using hostside::HostEvents;
using hostside::HostStream;

// A note event as the host sees it, at its absolute sample position.
struct Heard
{
  int64_t sample;
  bool on;
  int pitch;
  friend bool operator==(const Heard&, const Heard&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Heard& h)
  {
    return os << (h.on ? "on " : "off ") << h.pitch << " @" << h.sample;
  }
};

// 120 bpm at 32768 Hz: one beat is exactly 16384 samples, a 512-sample block 1/32 beat.
constexpr double kRate = 32768.0;
constexpr int32 kBlock = 512;
constexpr int64_t kBeat = 16384;

class EndToEnd : public ::testing::Test, public CoreFixture
{
protected:
  void SetUp() override { Prepare(*plugin); }

  static void Prepare(coretest::CorePlugin& p)
  {
    ASSERT_EQ(p.initialize(nullptr), kResultOk);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, kRate};
    ASSERT_EQ(p.setupProcessing(setup), kResultOk);
    p.setActive(true);
    p.setProcessing(true);
  }

  // Runs blocks from `fromSample` for `blocks` blocks at 120 bpm.
  std::vector<Heard> Play(coretest::CorePlugin& p, int64_t fromSample, int blocks, bool playing = true)
  {
    std::vector<Heard> heard;
    for (int b = 0; b < blocks; ++b)
    {
      const int64_t start = fromSample + int64_t(b) * kBlock;
      const auto events = hostside::ProcessBlock(p, start, kBlock, kRate, 120.0, playing);
      for (const auto& e : events)
      {
        if (e.type == Vst::Event::kNoteOnEvent)
          heard.push_back({start + e.sampleOffset, true, e.noteOn.pitch});
        else if (e.type == Vst::Event::kNoteOffEvent)
          heard.push_back({start + e.sampleOffset, false, e.noteOff.pitch});
      }
    }
    return heard;
  }

  // A four-beat looped song; offsets within blocks are not block-aligned.
  static std::vector<uint8_t> Song()
  {
    return MakeSongImage(4.0, {{0.5, 0x90, 60, 100},
                               {1.25 + 100.0 / kBeat, 0x80, 60, 0},
                               {2.0 + 7.0 / kBeat, 0x90, 64, 90},
                               {3.5, 0x80, 64, 0}});
  }

  static std::vector<Heard> Expected(int loops)
  {
    std::vector<Heard> out;
    for (int64_t n = 0; n < loops; ++n)
    {
      const int64_t base = n * 4 * kBeat;
      out.push_back({base + kBeat / 2, true, 60});
      out.push_back({base + kBeat + kBeat / 4 + 100, false, 60});
      out.push_back({base + 2 * kBeat + 7, true, 64});
      out.push_back({base + 3 * kBeat + kBeat / 2, false, 64});
    }
    return out;
  }
};
} // namespace

TEST_F(EndToEnd, SongFromThePagePlaysInTimeAndLoops)
{
  plugin->OnPageMessage(webapp::TaggedMessage(webapp::kSong, Song()));
  // Two passes of the four-beat song: 8 beats = 256 blocks.
  EXPECT_EQ(Play(*plugin, 0, 256), Expected(2));
}

TEST_F(EndToEnd, SongRestoredFromTheProjectPlays)
{
  plugin->OnPageMessage(webapp::TaggedMessage(webapp::kSong, Song()));
  HostStream stream;
  ASSERT_EQ(plugin->getState(&stream), kResultOk);

  CoreFixture loaded;
  Prepare(*loaded.plugin);
  stream.position = 0;
  ASSERT_EQ(loaded.plugin->setState(&stream), kResultOk);
  EXPECT_EQ(loaded.Saved().song, Song());
  EXPECT_EQ(Play(*loaded.plugin, 0, 256), Expected(2));
}

TEST_F(EndToEnd, EveryNoteIsReleasedWhenTheHostStopsOrJumps)
{
  plugin->OnPageMessage(webapp::TaggedMessage(webapp::kSong, Song()));
  // Up to beat 1: note 60 sounds.
  EXPECT_EQ(Play(*plugin, 0, 32), (std::vector<Heard>{{kBeat / 2, true, 60}}));
  // The host stops: released at the start of the block.
  EXPECT_EQ(Play(*plugin, 32 * kBlock, 1, false), (std::vector<Heard>{{32 * kBlock, false, 60}}));

  // Playing again up to beat 1 (60 sounds), then the host jumps to beat 3.
  Play(*plugin, 0, 32);
  const int64_t jumpTo = 3 * kBeat;
  const auto heard = Play(*plugin, jumpTo, 1);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), (Heard{jumpTo, false, 60}));
}
