#include "CoreFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using coretest::CoreFixture;
using coretest::Msg;
using coretest::Position;

namespace
{
// 120 bpm at 48 kHz: 1/24000 beat per sample.
constexpr int32_t kFramesPerBeat = 24000;

class SongPlayer : public ::testing::Test, public CoreFixture
{
protected:
  void SetUp() override { SetLoop(false); }

  void SetLoop(bool loop) { plugin->Send(112, std::string(loop ? R"({"boucle":true})" : R"({"boucle":false})")); }
};
} // namespace

TEST_F(SongPlayer, EventsLandOnTheirSampleOffsets)
{
  LoadSong(100.0, {{10.25, 0x90, 60, 100}, {10.5, 0x80, 60, 0}});
  // Span of 8192 frames from beat 10.0 is about 0.3413 beats.
  EXPECT_EQ(plugin->Block(8192, 10.0, true), (std::vector{Msg(6000, 0x90, 60, 100)}));
  EXPECT_EQ(plugin->Block(8192, 10.0 + 8192.0 / kFramesPerBeat, true), (std::vector{Msg(3808, 0x80, 60, 0)}));
}

TEST_F(SongPlayer, SpanIsHalfOpen)
{
  LoadSong(100.0, {{1.0, 0x90, 60, 100}, {1.5, 0x90, 62, 100}});
  // The event at the span start goes out at offset 0; the one at the span end waits.
  EXPECT_EQ(plugin->Block(12000, 1.0, true), (std::vector{Msg(0, 0x90, 60, 100)}));
  EXPECT_EQ(plugin->Block(12000, 1.5, true), (std::vector{Msg(0, 0x90, 62, 100)}));
}

TEST_F(SongPlayer, LoopWrapsAtTheSongLength)
{
  SetLoop(true);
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

TEST_F(SongPlayer, WithoutLoopPlaybackRunsOut)
{
  LoadSong(4.0, {{1.0, 0x90, 60, 100}, {5.0, 0x90, 61, 100}});
  EXPECT_TRUE(plugin->Block(48000, 4.5, true).empty());
  EXPECT_TRUE(plugin->Block(48000, 6.5, true).empty());
}

TEST_F(SongPlayer, BlockStartingBeforeBeatZero)
{
  LoadSong(4.0, {{0.0, 0x90, 60, 100}, {0.25, 0x90, 62, 100}, {0.5, 0x90, 64, 100}});
  // From -0.5, a span of 1.0: only [0, 0.5) plays, beat 0 at offset 12000.
  EXPECT_EQ(plugin->Block(kFramesPerBeat, -0.5, true),
            (std::vector{Msg(12000, 0x90, 60, 100), Msg(18000, 0x90, 62, 100)}));
  plugin->Block(1, -100.0, false);
  // A block that ends at beat 0 renders nothing.
  EXPECT_TRUE(plugin->Block(12000, -0.5, true).empty());
}

TEST_F(SongPlayer, NoteBookkeeping)
{
  LoadSong(100.0, {{0.0, 0x91, 60, 100},
                   {1.0, 0x91, 60, 90},
                   {2.0, 0x81, 60, 64},
                   {3.0, 0x91, 60, 0},   // note-on with velocity 0 releases
                   {4.0, 0x80, 70, 0}}); // never started
  const auto midi = plugin->Block(5 * kFramesPerBeat, 0.0, true);
  EXPECT_EQ(midi, (std::vector{Msg(0, 0x91, 60, 100), Msg(24000, 0x81, 60, 0), Msg(24000, 0x91, 60, 90),
                               Msg(72000, 0x81, 60, 0)}));
  // Nothing is left to release when the host stops.
  EXPECT_TRUE(plugin->Block(100, 0.0, false).empty());
}

TEST_F(SongPlayer, NoteCountsSaturateAt255)
{
  // 300 strikes count as 255: 254 note-offs keep the key down, the 255th releases it.
  std::vector<SongImageEvent> events(300, {0.0, 0x90, 60, 100});
  events.insert(events.end(), 254, {1.0, 0x80, 60, 0});
  events.push_back({2.0, 0x80, 60, 0});
  LoadSong(10.0, events);
  plugin->Block(100, 0.0, true);
  EXPECT_TRUE(plugin->Block(kFramesPerBeat, 100.0 / kFramesPerBeat, true).empty());
  EXPECT_EQ(plugin->Block(kFramesPerBeat, 1.0 + 100.0 / kFramesPerBeat, true),
            (std::vector{Msg(kFramesPerBeat - 100, 0x80, 60, 0)}));
  plugin->Block(100, 0.0, false);

  // One release for the lot when the host stops.
  LoadSong(10.0, std::vector<SongImageEvent>(300, {0.0, 0x90, 60, 100}));
  plugin->Block(100, 0.0, true);
  EXPECT_EQ(plugin->Block(100, 0.0, false), (std::vector{Msg(0, 0x80, 60, 0)}));
}

TEST_F(SongPlayer, OnlyNotesAndTheSustainPedalAreSent)
{
  LoadSong(10.0, {{0.0, 0xB2, 7, 100},
                  {0.0, 0xB2, 64, 127},
                  {0.0, 0xC0, 5, 0},
                  {0.0, 0xE0, 0, 64},
                  {0.0, 0xF8, 0, 0},
                  {0.0, 0x45, 1, 1}});
  EXPECT_EQ(plugin->Block(100, 0.0, true), (std::vector{Msg(0, 0xB2, 64, 127)}));
  // The pedal is held: the host's stop releases it, once.
  EXPECT_EQ(plugin->Block(100, 0.0, false), (std::vector{Msg(0, 0xB2, 64, 0)}));
  plugin->Block(100, 0.0, true);
  plugin->Send(115, std::string());
  EXPECT_EQ(plugin->Block(100, 0.0, false), (std::vector{Msg(0, 0xB2, 64, 0)}));
  EXPECT_TRUE(plugin->Block(100, 0.0, false).empty());
}

TEST_F(SongPlayer, ReleaseOrderIsChannelThenKeyThenPedal)
{
  LoadSong(
      10.0,
      {{0.0, 0x93, 70, 100}, {0.0, 0x93, 70, 100}, {0.0, 0x90, 64, 100}, {0.0, 0xB0, 64, 127}, {0.0, 0x90, 10, 100}});
  plugin->Block(100, 0.0, true);
  EXPECT_EQ(plugin->Block(100, 0.0, false),
            (std::vector{Msg(0, 0x80, 10, 0), Msg(0, 0x80, 64, 0), Msg(0, 0xB0, 64, 0), Msg(0, 0x83, 70, 0)}));
}

TEST_F(SongPlayer, HostJumpReleasesHeldNotes)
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

TEST_F(SongPlayer, ContinuingHostPlaysEveryEventOnceOnItsSample)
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
    plugin->SetRate(c.rate);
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

TEST_F(SongPlayer, HostClockThatMovesApartFromTheBlocksIsFollowedAgain)
{
  // The host's clock moves on by more or fewer samples than the frames it
  // gave: it left the plug-in out of a block (Ardour does while it loads a
  // preset), or steps by a few samples. Its positions in beats are rounded
  // to 1/1920 of a beat, as Ardour's are. With the host's sample counter the
  // player is on the host's clock again at once, to the sample; without one,
  // two blocks on, to within that rounding. What fell between goes out at
  // once, nothing twice.
  struct Case
  {
    const char* what;
    int64_t step;    // samples the host's clock moves beyond the frames of block 40
    bool counter;    // the host gives its sample counter
    int rejoinBlock; // from this block on, every event on its sample (to within `rounding`)
    int64_t rounding;
  } cases[] = {{"a block left out", 256, true, 41, 0},
               {"three samples on", 3, true, 41, 0},
               {"two samples back", -2, true, 41, 0},
               {"a block given twice", -256, true, 41, 0},
               {"a block left out, no sample counter", 256, false, 42, 13}};
  constexpr int kBlock = 256;
  constexpr int kNotes = 40; // one every eighth of a beat (3000 samples), held a quarter
  std::vector<SongImageEvent> events;
  for (int n = 0; n < kNotes; ++n)
  {
    events.push_back({n / 8.0, 0x90, uint8_t(30 + n), 100});
    events.push_back({n / 8.0 + 0.25, 0x80, uint8_t(30 + n), 0});
  }
  for (const Case& c : cases)
  {
    LoadSong(100.0, events);
    std::vector<std::pair<int64_t, MidiMessage>> heard;
    int64_t at = 0;
    for (int k = 0; at < kNotes * 3000 + 6000; ++k)
    {
      const double beat = std::round(double(at) / kFramesPerBeat * 1920) / 1920;
      for (const MidiMessage& m : plugin->Block(kBlock, beat, true, 120.0, c.counter ? double(at) : -1.0))
        heard.emplace_back(at + m.sampleOffset, m);
      at += kBlock + (k == 40 ? c.step : 0);
    }
    const int64_t rejoined = c.rejoinBlock * kBlock + c.step;
    ASSERT_EQ(heard.size(), size_t(2 * kNotes)) << c.what;
    for (const auto& [when, m] : heard)
    {
      const int n = m.data1 - 30;
      const int64_t due = n * 3000 + (m.status == 0x80 ? 6000 : 0);
      if (due >= rejoined)
        EXPECT_LE(std::abs(when - due), c.rounding) << c.what << ", key " << int(m.data1);
      else
        EXPECT_LE(std::abs(when - due), 2 * kBlock) << c.what << ", key " << int(m.data1);
    }
    plugin->Block(1, 0.0, false);
  }
}

TEST_F(SongPlayer, AJumpLandsOnTheHostsSampleCounter)
{
  // The host jumps to sample 100106, which it reports as beat 8008/1920
  // (sample 100100, rounded as Ardour rounds); beat 4.25 is sample 102000.
  LoadSong(100.0, {{4.25, 0x90, 60, 100}});
  plugin->Block(256, 0.0, true, 120.0, 0.0);
  EXPECT_EQ(plugin->Block(4096, 8008.0 / 1920, true, 120.0, 100106.0), (std::vector{Msg(1894, 0x90, 60, 100)}));
}

TEST_F(SongPlayer, EventsOnTheSampleGridLandOnTheirSample)
{
  // 120 bpm at 48 kHz: beat 1.25 is sample 30000 and beat 1.5 sample 36000;
  // the host starts at the beginning of a 512-frame block.
  LoadSong(100.0, {{1.25, 0x90, 60, 100}, {1.5, 0x80, 60, 0}});
  EXPECT_EQ(plugin->Block(512, 58 * 512 / double(kFramesPerBeat), true), (std::vector{Msg(304, 0x90, 60, 100)}));
  plugin->Block(1, 0.0, false);
  // A host that starts where a note begins: the note at offset 0, its end on its sample.
  const double start = 70 * 512 / double(kFramesPerBeat);
  LoadSong(100.0, {{start, 0x90, 60, 100}, {1.5, 0x80, 60, 0}});
  EXPECT_EQ(plugin->Block(512, start, true), (std::vector{Msg(0, 0x90, 60, 100), Msg(160, 0x80, 60, 0)}));
}

TEST_F(SongPlayer, NonFinitePositionOrTempoIsNoPosition)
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
    EXPECT_EQ(TakePosition(), Position("0.000000", 1, "120.0000")) << c.beat << c.tempo;
    // The next good position is followed from where the host says it is.
    EXPECT_EQ(plugin->Block(24000, 0.5, true), (std::vector{Msg(2400, 0x90, 61, 100)}));
    plugin->Block(1, 0.0, false);
  }
}

TEST_F(SongPlayer, TurningSyncOffWhileTheHostPlaysReleases)
{
  LoadSong(100.0, {{0.0, 0x90, 60, 100}, {0.0, 0xB0, 64, 127}});
  plugin->Block(100, 0.0, true);
  plugin->Send(112, std::string(R"({"sync":false})"));
  EXPECT_EQ(plugin->Block(100, 100.0 / kFramesPerBeat, true), (std::vector{Msg(0, 0x80, 60, 0), Msg(0, 0xB0, 64, 0)}));
  EXPECT_TRUE(plugin->Block(100, 200.0 / kFramesPerBeat, false).empty());
}

TEST_F(SongPlayer, HostStopReleasesOnlyWithSync)
{
  LoadSong(100.0, {{0.0, 0x90, 60, 100}});
  plugin->Block(100, 0.0, true);
  EXPECT_EQ(plugin->Block(100, 0.0, false), (std::vector{Msg(0, 0x80, 60, 0)}));
  EXPECT_TRUE(plugin->Block(100, 0.0, false).empty());
}

TEST_F(SongPlayer, SongChangesTakeEffectWithoutIdleTicks)
{
  // A host without a run loop: no idle tick ever runs. Each new song is
  // heard in the next block, after the release of what the last one held,
  // and every replaced song is freed by the next publication.
  LoadSong(100.0, {{1.0, 0x90, 60, 100}});
  plugin->Block(30000, 0.0, true);
  int held = 60;
  // More songs than the retired-song ring holds: a publication that did not
  // free the replaced songs would leave the later ones unheard.
  for (int key : {62, 64, 65, 67, 69, 71, 72})
  {
    plugin->Send(110, MakeSongImage(100.0, {{1.0, 0x90, uint8_t(key), 100}}));
    EXPECT_EQ(plugin->Block(30000, 0.0, true), (std::vector{Msg(0, 0x80, held, 0), Msg(24000, 0x90, key, 100)}));
    held = key;
  }
}

TEST_F(SongPlayer, PreviewPlaysAtItsOwnTempo)
{
  LoadSong(100.0, {{1.0, 0x90, 60, 100}, {2.0, 0x80, 60, 0}, {3.0, 0x90, 62, 100}});
  plugin->Send(114, std::string(R"({"temps":1.0,"bpm":60})"));
  // 60 bpm at 48 kHz: 48000 frames per beat.
  EXPECT_EQ(plugin->Block(24000, 0.0, false), (std::vector{Msg(0, 0x90, 60, 100)}));
  EXPECT_EQ(plugin->Block(48000, 0.0, false), (std::vector{Msg(24000, 0x80, 60, 0)}));
  // Stopped, the preview plays nothing more (beat 3 would come next).
  plugin->Send(115, std::string());
  EXPECT_TRUE(plugin->Block(96000, 0.0, false).empty());
}

TEST_F(SongPlayer, PreviewTempoIsClamped)
{
  struct Case
  {
    const char* request;
    double tempo;
  } cases[] = {{R"({"bpm":1000})", 400.0}, {R"({"bpm":5})", 20.0}, {R"({})", 120.0}, {R"({"bpm":90})", 90.0}};
  // The preview starts at beat 0; the note at beat 1 shows the tempo it plays at.
  LoadSong(100.0, {{1.0, 0x90, 60, 100}});
  for (const auto& c : cases)
  {
    plugin->Send(114, std::string(c.request));
    const auto midi = plugin->Block(150000, 0.0, false);
    ASSERT_EQ(midi.size(), 1u) << c.request;
    EXPECT_EQ(midi[0].sampleOffset, int32_t(48000 * 60 / c.tempo)) << c.request;
    plugin->Send(115, std::string());
    plugin->Block(1, 0.0, false);
  }
}

TEST(PlayerObject, PreviewTempoThatIsNotANumberPlaysAtTheFastest)
{
  // The page cannot send a NaN tempo; the player still never divides by one.
  coretest::MidiCollector out;
  Player player(out);
  Song song;
  song.length = 100.0;
  song.events.push_back({1.0, 0x90, 60, 100});
  player.Adopt(&song);
  player.StartPreview(0.0, std::numeric_limits<double>::quiet_NaN());
  Player::Block block;
  block.sampleRate = 48000.0;
  block.frameCount = 48000;
  player.Render(block);
  EXPECT_EQ(out.midi, (std::vector{Msg(7200, 0x90, 60, 100)})); // 400 bpm
  player.DropSong();
}

TEST_F(SongPlayer, PreviewStartWhileTheHostPlaysEndsAtOnce)
{
  LoadSong(100.0, {{0.0, 0x90, 60, 100}, {5.0, 0x90, 62, 100}});
  plugin->Block(100, 0.0, true); // host holds note 60
  plugin->Send(114, std::string(R"({"temps":5.0})"));
  // The preview's release, then the end of the preview: nothing of beat 5 plays.
  EXPECT_EQ(plugin->Block(100, 100.0 / kFramesPerBeat, true), (std::vector{Msg(0, 0x80, 60, 0)}));
  // The preview is over: stopping the host does not bring it back.
  EXPECT_TRUE(plugin->Block(5 * kFramesPerBeat, 0.0, false).empty());
}

TEST_F(SongPlayer, TinyLoopedSongIsBoundedTo64Spans)
{
  SetLoop(true);
  LoadSong(0.001, {{0.0, 0x90, 60, 100}});
  // 1 beat in a block would be 1000 passes; only 64 are rendered.
  const auto midi = plugin->Block(kFramesPerBeat, 0.0, true);
  EXPECT_EQ(midi.size(), 1u + 2u * 63u); // first note-on, then release + note-on per pass
  EXPECT_EQ(midi.back().sampleOffset, 63 * 24);
}

// A hostile page or project file may send a song of millions of events at
// one beat, as short as 1e-300 beats. Whatever the song and however it
// plays, a block looks at a bounded number of its events and sends no more
// than the output queue holds.
TEST_F(SongPlayer, AHostileSongBoundsTheWorkOfEveryBlock)
{
  struct Case
  {
    const char* name;
    double length;
    bool preview;
    bool fromProject;
  } cases[] = {
      {"1e-300 beats, previewed", 1e-300, true, false},      {"4 beats, previewed", 4.0, true, false},
      {"1e-300 beats, host playing", 1e-300, false, false},  {"4 beats, host playing", 4.0, false, false},
      {"1e-300 beats, from a project", 1e-300, false, true},
  };
  // Events the player never sends, and behind them a note it would send.
  std::vector<SongImageEvent> unsent(100000, SongImageEvent{0.0, 0xB0, 7, 100});
  unsent.push_back({0.0, 0x90, 60, 100});
  // Notes it sends, all at beat 0.
  std::vector<SongImageEvent> notes;
  for (int i = 0; i < 100000; ++i)
    notes.push_back({0.0, uint8_t(0x90 | (i % 16)), uint8_t(i % 128), 100});

  SetLoop(true);
  for (const Case& c : cases)
  {
    for (const auto* events : {&unsent, &notes})
    {
      if (c.fromProject)
      {
        plugin->Send(110, MakeSongImage(c.length, *events));
        StateChunk saved;
        ASSERT_TRUE(plugin->WriteState(saved));
        plugin->Send(110, MakeSongImage(4.0, {}));
        ASSERT_GT(plugin->ReadState(saved, 0), 0) << c.name;
        plugin->Block(1, -100.0, false);
        plugin->IdleTick();
      }
      else
        LoadSong(c.length, *events);
      if (c.preview)
        plugin->Send(114, std::string("{}"));
      for (int block = 0; block < 3; ++block)
      {
        const auto midi = plugin->Block(512, block * 512.0 / kFramesPerBeat, !c.preview);
        if (events == &unsent)
          EXPECT_TRUE(midi.empty()) << c.name << ": the note behind 100,000 events is out of reach";
        else
        {
          if (block == 0 || c.length < 1.0) // the 4-beat song's notes sound in its first block only
          {
            EXPECT_GT(midi.size(), 0u) << c.name;
          }
          EXPECT_LE(int32_t(midi.size()), plugin->MidiOutCapacity()) << c.name;
        }
      }
      plugin->Send(115, std::string());
      plugin->Block(1, -100.0, false);
    }
  }
}

TEST_F(SongPlayer, ResetProcessingForgetsWithoutSending)
{
  LoadSong(100.0, {{0.0, 0x90, 60, 100}, {0.0, 0xB0, 64, 127}});
  plugin->Block(100, 0.0, true);
  plugin->ResetProcessing();
  EXPECT_TRUE(plugin->TakeMidi().empty());
  // The notes and the pedal are forgotten: the host's stop releases nothing.
  EXPECT_TRUE(plugin->Block(100, 100.0 / kFramesPerBeat, false).empty());

  // The host is no longer followed: a position off by less than a jump is
  // taken as it is reported, so the note just before it is not played.
  LoadSong(100.0, {{0.01, 0x90, 62, 100}});
  plugin->Block(100, 0.0, true);
  plugin->ResetProcessing();
  EXPECT_TRUE(plugin->Block(480, 100.0 / kFramesPerBeat + 0.015, true).empty());
}

TEST_F(SongPlayer, FallbacksAndPublishedTransport)
{
  LoadSong(100.0, {{0.5, 0x90, 60, 100}});
  plugin->SetRate(0.0); // 44100 Hz
  // tempo 0 -> 120 bpm: 0.5 beats are 11025 samples.
  EXPECT_EQ(plugin->Block(22050, 0.0, true, 0.0), (std::vector{Msg(11025, 0x90, 60, 100)}));
  EXPECT_EQ(TakePosition(), Position("0.000000", 1, "120.0000"));
}

TEST_F(SongPlayer, AudioOutputsAreSilent)
{
  plugin->left.assign(64, 1.0);
  plugin->right.assign(64, 1.0);
  plugin->Block(64, 0.0, false);
  EXPECT_EQ(plugin->left, std::vector<double>(64, 0.0));
  EXPECT_EQ(plugin->right, std::vector<double>(64, 0.0));
}
