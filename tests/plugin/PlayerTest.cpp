#include "CoreFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using coretest::CoreFixture;
using coretest::Msg;

namespace
{
// 120 bpm at 48 kHz: 1/24000 beat per sample.
constexpr int32_t kFramesPerBeat = 24000;

class Player : public ::testing::Test, public CoreFixture
{
protected:
  void SetUp() override { plugin->loopSong = false; }
};
} // namespace

TEST_F(Player, EventsLandOnTheirSampleOffsets)
{
  LoadSong(100.0, {{10.25, 0x90, 60, 100}, {10.5, 0x80, 60, 0}});
  // Span of 8192 frames from beat 10.0 is about 0.3413 beats.
  EXPECT_EQ(plugin->Block(8192, 10.0, true), (std::vector{Msg(6000, 0x90, 60, 100)}));
  EXPECT_EQ(plugin->Block(8192, 10.0 + 8192.0 / kFramesPerBeat, true), (std::vector{Msg(3808, 0x80, 60, 0)}));
}

TEST_F(Player, SpanIsHalfOpen)
{
  LoadSong(100.0, {{1.0, 0x90, 60, 100}, {1.5, 0x90, 62, 100}});
  // The event at the span start goes out at offset 0; the one at the span end waits.
  EXPECT_EQ(plugin->Block(12000, 1.0, true), (std::vector{Msg(0, 0x90, 60, 100)}));
  EXPECT_EQ(plugin->Block(12000, 1.5, true), (std::vector{Msg(0, 0x90, 62, 100)}));
}

TEST_F(Player, LoopWrapsAtTheSongLength)
{
  plugin->loopSong = true;
  LoadSong(4.0, {{3.995, 0x90, 60, 100}, {0.0, 0x90, 62, 100}, {0.005, 0x90, 64, 100}, {0.01, 0x90, 65, 100}});
  // 480 frames = 0.02 beats from 3.99: [3.99, 4.0) then [0, 0.01).
  const auto midi = plugin->Block(480, 3.99, true);
  ASSERT_EQ(midi.size(), 3u);
  const int expected[][2] = {{60, 120}, {62, 240}, {64, 360}}; // key, offset (to within a sample: 3.99 is inexact)
  for (size_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(midi[i].data1, expected[i][0]);
    EXPECT_NEAR(midi[i].sampleOffset, expected[i][1], 1);
  }
}

TEST_F(Player, WithoutLoopPlaybackRunsOut)
{
  LoadSong(4.0, {{1.0, 0x90, 60, 100}, {5.0, 0x90, 61, 100}});
  EXPECT_TRUE(plugin->Block(48000, 4.5, true).empty());
  EXPECT_TRUE(plugin->Block(48000, 6.5, true).empty());
}

TEST_F(Player, BlockStartingBeforeBeatZero)
{
  LoadSong(4.0, {{0.0, 0x90, 60, 100}, {0.25, 0x90, 62, 100}, {0.5, 0x90, 64, 100}});
  // From -0.5, a span of 1.0: only [0, 0.5) plays, beat 0 at offset 12000.
  EXPECT_EQ(plugin->Block(kFramesPerBeat, -0.5, true),
            (std::vector{Msg(12000, 0x90, 60, 100), Msg(18000, 0x90, 62, 100)}));
  plugin->Block(1, -100.0, false);
  // A block that ends at beat 0 renders nothing.
  EXPECT_TRUE(plugin->Block(12000, -0.5, true).empty());
}

TEST_F(Player, NoteBookkeeping)
{
  LoadSong(100.0, {{0.0, 0x91, 60, 100},
                   {1.0, 0x91, 60, 90},
                   {2.0, 0x81, 60, 64},
                   {3.0, 0x91, 60, 0},   // note-on with velocity 0 releases
                   {4.0, 0x80, 70, 0}}); // never started
  const auto midi = plugin->Block(5 * kFramesPerBeat, 0.0, true);
  EXPECT_EQ(midi, (std::vector{Msg(0, 0x91, 60, 100), Msg(24000, 0x81, 60, 0), Msg(24000, 0x91, 60, 90),
                               Msg(72000, 0x81, 60, 0)}));
  EXPECT_EQ(plugin->noteCounts[1][60], 0);
}

TEST_F(Player, NoteCountsSaturateAt255)
{
  std::vector<SongImageEvent> events(300, {0.0, 0x90, 60, 100});
  LoadSong(10.0, events);
  plugin->Block(100, 0.0, true);
  EXPECT_EQ(plugin->noteCounts[0][60], 255);
  // One release for the lot when the host stops.
  EXPECT_EQ(plugin->Block(100, 0.0, false), (std::vector{Msg(0, 0x80, 60, 0)}));
}

TEST_F(Player, OnlyNotesAndTheSustainPedalAreSent)
{
  LoadSong(10.0, {{0.0, 0xB2, 7, 100},
                  {0.0, 0xB2, 64, 127},
                  {0.0, 0xC0, 5, 0},
                  {0.0, 0xE0, 0, 64},
                  {0.0, 0xF8, 0, 0},
                  {0.0, 0x45, 1, 1}});
  EXPECT_EQ(plugin->Block(100, 0.0, true), (std::vector{Msg(0, 0xB2, 64, 127)}));
  EXPECT_TRUE(plugin->pedalDown[2]);
  plugin->SilenceAll();
  EXPECT_EQ(plugin->TakeMidi(), (std::vector{Msg(0, 0xB2, 64, 0)}));
  EXPECT_FALSE(plugin->pedalDown[2]);
}

TEST_F(Player, SilenceAllOrder)
{
  plugin->noteCounts[3][70] = 2;
  plugin->noteCounts[0][64] = 1;
  plugin->noteCounts[0][10] = 1;
  plugin->pedalDown[0] = true;
  plugin->SilenceAll();
  EXPECT_EQ(plugin->TakeMidi(),
            (std::vector{Msg(0, 0x80, 10, 0), Msg(0, 0x80, 64, 0), Msg(0, 0xB0, 64, 0), Msg(0, 0x83, 70, 0)}));
}

TEST_F(Player, HostJumpReleasesHeldNotes)
{
  // More than 0.02 beats from where the last block ended is a jump.
  const double expected = 8.0 + 512.0 / kFramesPerBeat;
  struct Case
  {
    double secondBlock;
    bool released;
  } cases[] = {{8.5, true},
               {expected + 0.0201, true},
               {expected - 0.0201, true},
               {expected + 0.0199, false},
               {expected - 0.0199, false}};
  for (const auto& c : cases)
  {
    LoadSong(100.0, {{7.9, 0x90, 60, 100}});
    plugin->Block(12000, 7.5, true); // note on, held; the next block is expected at 8.0
    plugin->Block(512, 8.0, true);
    const auto midi = plugin->Block(512, c.secondBlock, true);
    EXPECT_EQ(!midi.empty() && midi.front() == Msg(0, 0x80, 60, 0), c.released) << c.secondBlock - expected;
    plugin->Block(1, 0.0, false);
  }
}

TEST_F(Player, ContinuingHostPlaysEveryEventOnceOnItsSample)
{
  // One 0.5-beat note per beat, each on its own key. The host reports its
  // position from its sample counter, rounded as some hosts do, or with a
  // jitter below the jump threshold; every event must still sound once, at
  // the sample the host's clock gives it.
  struct Case
  {
    int rate, tempo, block;
    double grid;   // position rounding in beats (0: none)
    double jitter; // alternating position error in beats
  } cases[] = {{48000, 125, 512, 0, 0},          {96000, 150, 640, 0, 0},     {48000, 120, 256, 1.0 / 1920, 0},
               {44100, 90, 1000, 1.0 / 1920, 0}, {88200, 174, 333, 0, 0.015}, {44100, 60, 4096, 0, 0.019}};
  constexpr int kNotes = 24;
  std::vector<SongImageEvent> events;
  for (int n = 0; n < kNotes; ++n)
  {
    events.push_back({double(n), 0x90, uint8_t(40 + n), 100});
    events.push_back({n + 0.5, 0x80, uint8_t(40 + n), 0});
  }
  for (const Case& c : cases)
  {
    plugin->sampleRate = c.rate;
    LoadSong(1000.0, events);
    // The sample of beat n/2, exactly: n * 60 * rate / (2 * tempo), rounded down.
    auto sampleOf = [&](int halfBeats) { return int64_t(halfBeats) * 60 * c.rate / (2 * c.tempo); };
    std::vector<std::pair<int64_t, MidiMessage>> heard;
    const int64_t total = sampleOf(2 * kNotes) + c.block;
    for (int64_t at = 0, k = 0; at < total; at += c.block, ++k)
    {
      double position = double(at) * c.tempo / 60.0 / c.rate;
      if (c.grid > 0)
        position = std::round(position / c.grid) * c.grid;
      position += (k % 2 ? -1 : 1) * c.jitter * (k > 0);
      for (const MidiMessage& m : plugin->Block(c.block, position, true, c.tempo))
        heard.emplace_back(at + m.sampleOffset, m);
    }
    ASSERT_EQ(heard.size(), size_t(2 * kNotes)) << c.rate << " Hz, " << c.tempo << " bpm, " << c.block;
    for (int n = 0; n < kNotes; ++n)
    {
      EXPECT_EQ(heard[2 * n].first, sampleOf(2 * n)) << c.rate << " Hz, " << c.tempo << " bpm, note " << n;
      EXPECT_EQ(heard[2 * n].second.status, 0x90);
      EXPECT_EQ(heard[2 * n + 1].first, sampleOf(2 * n + 1)) << c.rate << " Hz, " << c.tempo << " bpm, note " << n;
      EXPECT_EQ(heard[2 * n + 1].second.status, 0x80);
    }
    plugin->Block(1, 0.0, false);
  }
}

TEST_F(Player, EventsOnTheSampleGridLandOnTheirSample)
{
  // 120 bpm at 48 kHz: beat 1.25 is sample 30000 and beat 1.5 sample 36000;
  // the host starts at the beginning of a 512-frame block.
  LoadSong(100.0, {{1.25, 0x90, 60, 100}, {1.5, 0x80, 60, 0}});
  EXPECT_EQ(plugin->Block(512, 58 * 512 / double(kFramesPerBeat), true), (std::vector{Msg(304, 0x90, 60, 100)}));
  plugin->Block(1, 0.0, false);
  plugin->noteCounts[0][60] = 1;
  EXPECT_EQ(plugin->Block(512, 70 * 512 / double(kFramesPerBeat), true), (std::vector{Msg(160, 0x80, 60, 0)}));
}

TEST_F(Player, NonFinitePositionOrTempoIsNoPosition)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case
  {
    double beat, tempo;
  } cases[] = {{nan, 120.0}, {inf, 120.0}, {-inf, 120.0}, {0.5, inf}}; // a NaN tempo falls back to 120
  for (const Case& c : cases)
  {
    LoadSong(100.0, {{0.0, 0x90, 60, 100}, {0.6, 0x90, 61, 100}});
    plugin->Block(100, 0.0, true);
    // What sounds is released, nothing is rendered, the page keeps the last good values.
    EXPECT_EQ(plugin->Block(24000, c.beat, true, c.tempo), (std::vector{Msg(0, 0x80, 60, 0)})) << c.beat << c.tempo;
    EXPECT_EQ(plugin->hostBeat.load(), 0.0);
    EXPECT_EQ(plugin->hostTempo.load(), 120.0);
    // The next good position is followed from where the host says it is.
    EXPECT_EQ(plugin->Block(24000, 0.5, true), (std::vector{Msg(2400, 0x90, 61, 100)}));
    plugin->Block(1, 0.0, false);
  }
}

TEST_F(Player, TurningSyncOffWhileTheHostPlaysReleases)
{
  LoadSong(100.0, {{0.0, 0x90, 60, 100}, {0.0, 0xB0, 64, 127}});
  plugin->Block(100, 0.0, true);
  plugin->Send(112, std::string(R"({"sync":false})"));
  EXPECT_EQ(plugin->Block(100, 100.0 / kFramesPerBeat, true), (std::vector{Msg(0, 0x80, 60, 0), Msg(0, 0xB0, 64, 0)}));
  EXPECT_TRUE(plugin->Block(100, 200.0 / kFramesPerBeat, false).empty());
}

TEST_F(Player, HostStopReleasesOnlyWithSync)
{
  LoadSong(100.0, {{0.0, 0x90, 60, 100}});
  plugin->Block(100, 0.0, true);
  EXPECT_EQ(plugin->Block(100, 0.0, false), (std::vector{Msg(0, 0x80, 60, 0)}));
  EXPECT_TRUE(plugin->Block(100, 0.0, false).empty());
}

TEST_F(Player, SongChangesTakeEffectWithoutIdleTicks)
{
  // A host without a run loop: no idle tick ever runs. Each new song is
  // heard in the next block, after the release of what the last one held,
  // and every replaced song is freed by the next publication.
  LoadSong(100.0, {{1.0, 0x90, 60, 100}});
  plugin->Block(30000, 0.0, true);
  int held = 60;
  for (int key : {62, 64, 65})
  {
    plugin->Send(110, MakeSongImage(100.0, {{1.0, 0x90, uint8_t(key), 100}}));
    EXPECT_LE(plugin->retiredSongs.Count(), 1u);
    EXPECT_EQ(plugin->Block(30000, 0.0, true), (std::vector{Msg(0, 0x80, held, 0), Msg(24000, 0x90, key, 100)}));
    held = key;
  }
  plugin->FreeRetiredSongs();
  EXPECT_TRUE(plugin->retiredSongs.Empty());
}

TEST_F(Player, PreviewPlaysAtItsOwnTempo)
{
  LoadSong(100.0, {{1.0, 0x90, 60, 100}, {2.0, 0x80, 60, 0}});
  plugin->Send(114, std::string(R"({"temps":1.0,"bpm":60})"));
  // 60 bpm at 48 kHz: 48000 frames per beat.
  EXPECT_EQ(plugin->Block(24000, 0.0, false), (std::vector{Msg(0, 0x90, 60, 100)}));
  EXPECT_DOUBLE_EQ(plugin->previewBeat, 1.5);
  EXPECT_EQ(plugin->Block(48000, 0.0, false), (std::vector{Msg(24000, 0x80, 60, 0)}));
  plugin->Send(115, std::string());
  plugin->Block(100, 0.0, false);
  EXPECT_FALSE(plugin->previewActive);
}

TEST_F(Player, PreviewTempoIsClamped)
{
  struct Case
  {
    const char* request;
    double tempo;
  } cases[] = {{R"({"bpm":1000})", 400.0}, {R"({"bpm":5})", 20.0}, {R"({})", 120.0}, {R"({"bpm":90})", 90.0}};
  for (const auto& c : cases)
  {
    plugin->Send(114, std::string(c.request));
    plugin->Block(1, 0.0, false);
    EXPECT_EQ(plugin->previewTempo, c.tempo) << c.request;
  }
  plugin->previewTempoRequest = std::numeric_limits<double>::quiet_NaN();
  plugin->previewCommand = coretest::CorePlugin::PreviewCommand::Start;
  plugin->Block(1, 0.0, false);
  EXPECT_EQ(plugin->previewTempo, 400.0);
}

TEST_F(Player, PreviewStartWhileTheHostPlaysEndsAtOnce)
{
  LoadSong(100.0, {{0.0, 0x90, 60, 100}, {5.0, 0x90, 62, 100}});
  plugin->Block(100, 0.0, true); // host holds note 60
  plugin->Send(114, std::string(R"({"temps":5.0})"));
  // The preview's release, then the end of the preview: nothing of beat 5 plays.
  EXPECT_EQ(plugin->Block(100, 100.0 / kFramesPerBeat, true), (std::vector{Msg(0, 0x80, 60, 0)}));
  EXPECT_FALSE(plugin->previewActive);
}

TEST_F(Player, TinyLoopedSongIsBoundedTo64Spans)
{
  plugin->loopSong = true;
  LoadSong(0.001, {{0.0, 0x90, 60, 100}});
  // 1 beat in a block would be 1000 passes; only 64 are rendered.
  const auto midi = plugin->Block(kFramesPerBeat, 0.0, true);
  EXPECT_EQ(midi.size(), 1u + 2u * 63u); // first note-on, then release + note-on per pass
  EXPECT_EQ(midi.back().sampleOffset, 63 * 24);
}

TEST_F(Player, ResetProcessingForgetsWithoutSending)
{
  LoadSong(100.0, {{0.0, 0x90, 60, 100}, {0.0, 0xB0, 64, 127}});
  plugin->Block(100, 0.0, true);
  plugin->ResetProcessing();
  EXPECT_TRUE(plugin->TakeMidi().empty());
  EXPECT_EQ(plugin->noteCounts[0][60], 0);
  EXPECT_FALSE(plugin->pedalDown[0]);
  EXPECT_FALSE(plugin->followingHost);
}

TEST_F(Player, FallbacksAndPublishedTransport)
{
  LoadSong(100.0, {{0.5, 0x90, 60, 100}});
  plugin->sampleRate = 0.0; // 44100 Hz
  // tempo 0 -> 120 bpm: 0.5 beats are 11025 samples.
  EXPECT_EQ(plugin->Block(22050, 0.0, true, 0.0), (std::vector{Msg(11025, 0x90, 60, 100)}));
  EXPECT_EQ(plugin->hostTempo.load(), 120.0);
  EXPECT_EQ(plugin->hostBeat.load(), 0.0);
  EXPECT_TRUE(plugin->hostPlaying.load());
}

TEST_F(Player, AudioOutputsAreSilent)
{
  plugin->left.assign(64, 1.0);
  plugin->right.assign(64, 1.0);
  plugin->Block(64, 0.0, false);
  EXPECT_EQ(plugin->left, std::vector<double>(64, 0.0));
  EXPECT_EQ(plugin->right, std::vector<double>(64, 0.0));
}
