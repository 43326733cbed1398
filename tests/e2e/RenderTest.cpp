// End to end: songs rendered through the real LyranexusVST bundle, loaded
// through its module entry and factory as a DAW loads it, checked against an
// independent computation of where every event must fall.

#include "LoadedPlugin.h"
#include "RenderCommand.h"
#include "RenderHost.h"
#include "e2e/MidiFileReader.h"
#include "e2e/ReferencePlayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

const char* const kBundle = LN_TEST_BUNDLE;
const char* const kSourceDir = LN_SOURCE_DIR;

// Song events sit off the sample grid of every rate tested, at least 0.2
// sample from it (a beat is 22050, 24000 or 48000 samples at 120 bpm; the
// offsets 0.0001, 0.00015 and 0.00035 beat put events 0.2 to 0.8 samples
// past a sample), so rounding at a block edge cannot blur the comparison,
// and a floor taken the wrong way shows at every rate.
std::string TimingSongJson(const std::string& extraNotes = "")
{
  const double kOffsets[] = {0.0001, 0.00015, 0.00035};
  std::string notes;
  for (int k = 0; k < 15; ++k)
    notes += "{\"start\": " + std::to_string(k * 0.5 + kOffsets[k % 3]) +
             ", \"length\": 0.3, \"key\": " + std::to_string(48 + k) + ", \"velocity\": " + std::to_string(20 + 7 * k) +
             ", \"channel\": " + std::to_string(1 + k % 3) + "},";
  // A long note that sounds across every stop, jump and loop point tested.
  notes += R"({"start": 0.0001, "length": 7, "key": 100, "channel": 16})";
  notes += extraNotes;
  return R"({"length": 8, "notes": [)" + notes + R"(], "pedal": [{"start": 1.0001, "length": 2.2}]})";
}

SongConversion Convert(const std::string& json)
{
  SongConversion song = ConvertSongJson(json);
  EXPECT_TRUE(song.ok) << song.error;
  return song;
}

RenderRequest Request(const SongConversion& song)
{
  RenderRequest r;
  r.bundlePath = kBundle;
  r.songs.push_back({"timing song", song.image, {}});
  return r;
}

int64_t Samples(double beats, const RenderRequest& r)
{
  return std::llround(beats * 60.0 / r.tempo * r.sampleRate);
}

std::string Describe(const std::vector<TimedMidi>& events)
{
  std::ostringstream text;
  for (const TimedMidi& e : events)
    text << e.sample << ":" << std::hex << int(e.status) << std::dec << "," << int(e.data1) << "," << int(e.data2)
         << " ";
  return text.str();
}

void ExpectEvents(const RenderResult& got, const std::vector<TimedMidi>& want)
{
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.events, want) << "got:  " << Describe(got.events) << "\nwant: " << Describe(want);
  EXPECT_EQ(got.summary.notesSounding, 0);
  EXPECT_FALSE(got.summary.eventListOverflow);
}

class RenderTiming : public ::testing::TestWithParam<std::tuple<int32_t, double>>
{};

TEST_P(RenderTiming, EventsFallOnTheirBeatsAtEveryBlockSizeAndRate)
{
  SongConversion song = Convert(TimingSongJson());
  RenderRequest r = Request(song);
  std::tie(r.blockSize, r.sampleRate) = GetParam();
  r.beats = 16; // two passes of the looping song
  RenderResult got = Render(r);
  int64_t total = Samples(16, r);
  auto want = e2e::ExpectedEvents(song.records, song.length, true, {{0, 0.0, 16.0, total}}, r.tempo, r.sampleRate);
  ASSERT_EQ(want.size(), 2u * (2 * 16 + 2)); // every note and the pedal, twice
  ExpectEvents(got, want);
  EXPECT_GT(got.summary.timerTicks, 150); // 8 s of idle ticks every 50 ms
}

INSTANTIATE_TEST_SUITE_P(BlocksAndRates, RenderTiming,
                         ::testing::Combine(::testing::Values(64, 512, 8192),
                                            ::testing::Values(44100.0, 48000.0, 96000.0)));

TEST(Render, HostLoopWrapReleasesAndReplays)
{
  SongConversion song = Convert(TimingSongJson());
  RenderRequest r = Request(song);
  r.loopSong = false;
  r.hostLoop = true;
  r.loopStart = 2.0;
  r.loopEnd = 6.0;
  r.beats = 12; // 0 -> 6, 2 -> 6, 2 -> 4
  RenderResult got = Render(r);
  int64_t wrap1 = Samples(6, r), wrap2 = wrap1 + Samples(4, r), total = Samples(12, r);
  auto want = e2e::ExpectedEvents(song.records, song.length, false,
                                  {{0, 0.0, 6.0, wrap1}, {wrap1, 2.0, 6.0, wrap2}, {wrap2, 2.0, 4.0, total}}, r.tempo,
                                  r.sampleRate);
  ExpectEvents(got, want);
  // The long note is released at each wrap and struck again only at beat 0, which the loop never reaches.
  int releases = 0;
  for (const TimedMidi& e : got.events)
    releases += e.status == 0x8F && e.data1 == 100 && (e.sample == wrap1);
  EXPECT_EQ(releases, 1);
}

TEST(Render, SongLoopWrapsInsideOneBlock)
{
  // A 1-beat song in 8192-frame blocks (0.34 beat each at 48 kHz): the wrap
  // falls inside blocks, and the second pass repeats the first exactly.
  SongConversion song = Convert(
      R"({"length": 1, "notes": [{"start": 0.0001, "length": 0.5, "key": 60}, {"start": 0.7001, "length": 0.2, "key": 62}]})");
  RenderRequest r = Request(song);
  r.blockSize = 8192;
  r.beats = 3;
  RenderResult got = Render(r);
  auto want =
      e2e::ExpectedEvents(song.records, song.length, true, {{0, 0.0, 3.0, Samples(3, r)}}, r.tempo, r.sampleRate);
  ASSERT_EQ(want.size(), 12u);
  ExpectEvents(got, want);
}

TEST(Render, HostStopReleasesEverythingAndSilences)
{
  SongConversion song = Convert(TimingSongJson());
  RenderRequest r = Request(song);
  r.stopAfterBeats = 2.5; // the long note, the pedal and nothing else sound here
  r.beats = 6;
  RenderResult got = Render(r);
  int64_t stop = Samples(2.5, r);
  auto want = e2e::ExpectedEvents(song.records, song.length, true, {{0, 0.0, 2.5, stop}}, r.tempo, r.sampleRate);
  ExpectEvents(got, want);
  ASSERT_FALSE(got.events.empty());
  EXPECT_EQ(got.events.back().sample, stop);
  std::set<std::pair<int, int>> releasedAtStop;
  for (const TimedMidi& e : got.events)
    if (e.sample == stop)
      releasedAtStop.insert({e.status, e.data1});
  EXPECT_EQ(releasedAtStop, (std::set<std::pair<int, int>>{{0x8F, 100}, {0xB0, 64}}));
}

TEST(Render, HostJumpReleasesAndPlaysFromTheNewPosition)
{
  SongConversion song = Convert(TimingSongJson());
  RenderRequest r = Request(song);
  r.jumps.push_back({3.0, 0.5});
  r.beats = 6;
  RenderResult got = Render(r);
  int64_t jump = Samples(3, r), total = Samples(6, r);
  auto want = e2e::ExpectedEvents(song.records, song.length, true, {{0, 0.0, 3.0, jump}, {jump, 0.5, 3.5, total}},
                                  r.tempo, r.sampleRate);
  ExpectEvents(got, want);
}

TEST(Render, ThirtyTwoAndSixtyFourBitGiveTheSameEvents)
{
  SongConversion song = Convert(TimingSongJson());
  RenderRequest r = Request(song);
  r.sampleRate = 44100.0;
  r.beats = 10;
  r.use64Bit = false;
  RenderResult single = Render(r);
  r.use64Bit = true;
  RenderResult twice = Render(r);
  ASSERT_TRUE(single.ok) << single.error;
  ASSERT_TRUE(twice.ok) << twice.error;
  EXPECT_FALSE(single.events.empty());
  EXPECT_EQ(single.events, twice.events);
}

TEST(Render, SwappedSongsEachTakeOverWithOrWithoutARunLoop)
{
  // Each restored song is heard in its turn, in a host with a run loop (idle
  // ticks) and in one without (a headless session: no idle tick ever runs).
  auto songOf = [](int key) {
    std::string notes;
    for (int k = 0; k < 16; ++k)
      notes += std::string(k ? "," : "") + "{\"start\": " + std::to_string(k * 0.5 + 0.0001) +
               ", \"length\": 0.25, \"key\": " + std::to_string(key) + "}";
    return Convert(R"({"length": 8, "notes": [)" + notes + "]}");
  };
  for (bool runLoop : {true, false})
  {
    RenderRequest r;
    r.bundlePath = kBundle;
    r.runLoop = runLoop;
    for (int key : {60, 62, 64, 65})
      r.songs.push_back({"song " + std::to_string(key), songOf(key).image, {}});
    r.beats = 8;
    r.swapEveryBeats = 2;
    RenderResult got = Render(r);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.summary.timerTicks > 0, runLoop);
    EXPECT_EQ(got.summary.songsLoaded, 4);
    EXPECT_EQ(got.summary.notesSounding, 0);
    std::map<int, std::set<int>> keysBySpan; // 2-beat span -> keys struck
    for (const TimedMidi& e : got.events)
      if ((e.status & 0xF0) == 0x90)
        keysBySpan[static_cast<int>(e.sample / Samples(2, r))].insert(e.data1);
    EXPECT_EQ(keysBySpan, (std::map<int, std::set<int>>{{0, {60}}, {1, {62}}, {2, {64}}, {3, {65}}}))
        << (runLoop ? "with" : "without") << " a run loop";
  }
}

//------------------------------------------------------------------------
// The sweep: songs on the sample grid, played by a host that derives its
// position from its sample counter (exactly, rounded to 1/1920 beat, or with
// a jitter below the jump threshold), at every rate, tempo and block size
// tried: every event once, on the sample the host's clock gives it, nothing
// left sounding before the host's stop.

// One note per beat, half a beat long, each on its own key.
std::string GridSongJson()
{
  std::string notes;
  for (int k = 0; k < 8; ++k)
    notes += std::string(k ? "," : "") + "{\"start\": " + std::to_string(k) +
             ", \"length\": 0.5, \"key\": " + std::to_string(60 + k) + "}";
  return R"({"length": 8, "notes": [)" + notes + "]}";
}

// A chord on every sixteenth, each ending where the next starts, keys shared
// between chords, and the pedal pressed and lifted on the beat.
std::string DenseSongJson()
{
  std::string notes;
  for (int step = 0; step < 16; ++step)
    for (int interval : {0, 4, 7})
      notes += std::string(notes.empty() ? "" : ",") + "{\"start\": " + std::to_string(step * 0.25) +
               ", \"length\": 0.25, \"key\": " + std::to_string(48 + 2 * (step % 5) + interval) +
               ", \"channel\": " + std::to_string(1 + step % 2) + "}";
  return R"({"length": 4, "notes": [)" + notes +
         R"(], "pedal": [{"start": 0, "length": 1.75}, {"start": 2, "length": 1.5}]})";
}

TEST(RenderSweep, EveryEventOnceOnItsSampleAtEveryRateTempoAndBlock)
{
  const SongConversion songs[] = {Convert(GridSongJson()), Convert(DenseSongJson())};
  const double rates[] = {44100, 48000, 88200, 96000};
  const double tempos[] = {60, 90, 120, 125, 150, 174};
  const int32_t blocks[] = {32, 64, 128, 256, 512, 1024, 2048, 4096, 640, 1000};
  std::vector<std::string> failures;
  int combination = 0;
  for (double rate : rates)
    for (double tempo : tempos)
      for (int32_t block : blocks)
        for (const SongConversion& song : songs)
        {
          const int n = combination++;
          RenderRequest r = Request(song);
          r.sampleRate = rate;
          r.tempo = tempo;
          r.blockSize = block;
          r.loopSong = n % 4 < 2; // both songs with loop on and off over the sweep
          r.positionGrid = n % 3 == 1 ? 1920.0 : 0.0;
          r.positionJitter = n % 3 == 2 ? 0.015 : 0.0;
          r.beats = r.loopSong ? 2.5 * song.length : song.length + 1.0;
          const RenderResult got = Render(r);
          const int64_t total = Samples(r.beats, r); // the host plays whole samples, up to this one
          const auto want = e2e::ExpectedEvents(song.records, song.length, r.loopSong,
                                                {{0, 0.0, double(total) * tempo / 60.0 / rate, total}}, tempo, rate);
          if (!got.ok || got.events != want || got.summary.notesSounding != 0)
          {
            std::ostringstream text;
            text << rate << " Hz, " << tempo << " bpm, " << block << " frames, "
                 << (&song == &songs[0] ? "grid" : "dense") << " song, loop " << r.loopSong << ", grid "
                 << r.positionGrid << ", jitter " << r.positionJitter << ": " << got.error;
            if (failures.empty())
              text << "\ngot:  " << Describe(got.events) << "\nwant: " << Describe(want);
            failures.push_back(text.str());
          }
        }
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << combination << " renders wrong, the first:\n"
                                << (failures.empty() ? "" : failures.front());
}

//------------------------------------------------------------------------
// The command line

struct TempFolder
{
  fs::path path = fs::temp_directory_path() / ("lyranexus-e2e-" + std::to_string(::getpid()));
  TempFolder() { fs::create_directories(path); }
  ~TempFolder()
  {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

int RunTool(const std::vector<std::string>& args, std::string& out, std::string& err)
{
  std::ostringstream o, e;
  int status = RunRenderCommand(args, kBundle, o, e);
  out = o.str();
  err = e.str();
  return status;
}

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RenderCommandLine, DemoSongRendersToAMidiFileAnyToolCanRead)
{
  TempFolder temp;
  fs::path midi = temp.path / "demo.mid";
  std::string out, err;
  int status =
      RunTool({std::string(kSourceDir) + "/examples/demo-song.json", "--tempo", "120", "-o", midi.string()}, out, err);
  ASSERT_EQ(status, kExitOk) << err;
  EXPECT_NE(out.find("events: 16 note-on, 16 note-off, 8 sustain pedal, 0 other"), std::string::npos) << out;
  EXPECT_NE(out.find("notes still sounding: 0"), std::string::npos) << out;
  EXPECT_NE(out.find("midi file: " + midi.string()), std::string::npos) << out;

  e2e::MidiFileContents file = e2e::ReadMidiFile(ReadBytes(midi));
  ASSERT_TRUE(file.ok) << file.error;
  ASSERT_EQ(file.tracks.size(), 1u);
  EXPECT_EQ(file.format, 0);
  std::map<int, int> sounding;
  std::set<int> firstChord;
  bool tempo = false;
  for (const e2e::MidiFileEvent& e : file.tracks[0])
  {
    tempo |= e.status == 0xFF && e.metaType == 0x51 && e.data == std::vector<uint8_t>{0x07, 0xA1, 0x20};
    if ((e.status & 0xF0) == 0x90 && e.data[1] != 0)
    {
      ++sounding[e.data[0]];
      if (e.tick == 0)
        firstChord.insert(e.data[0]);
    }
    else if ((e.status & 0xF0) == 0x80)
      --sounding[e.data[0]];
  }
  EXPECT_TRUE(tempo);
  EXPECT_EQ(firstChord, (std::set<int>{48, 60, 64, 67})); // C major over C
  for (const auto& [key, n] : sounding)
    EXPECT_EQ(n, 0) << key;
  EXPECT_EQ(file.tracks[0].back().tick, 16 * 960); // the final stop at the end of bar 4
}

TEST(RenderCommandLine, FailuresAreClearAndExitNonZero)
{
  TempFolder temp;
  fs::path junkSong = temp.path / "junk.lnp";
  std::ofstream(junkSong) << "not a song";
  fs::path shortSong = temp.path / "short.lnp";
  std::ofstream(shortSong) << "LNP1abcdefg";
  fs::path badJson = temp.path / "bad.json";
  std::ofstream(badJson) << R"({"notes": [{"start": 0, "key": 60}]})";
  fs::path goodSong = temp.path / "good.json";
  std::ofstream(goodSong) << R"({"notes": [{"start": 0, "length": 1, "key": 60}]})";
  fs::path fakeBundle = temp.path / "Fake.vst3";
  fs::create_directories(fakeBundle / "Contents" / "x86_64-linux");
  std::ofstream(fakeBundle / "Contents" / "x86_64-linux" / "Fake.so") << "not a library";
  std::string out = (temp.path / "out.mid").string();

  struct Case
  {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{goodSong.string(), "-o", out, "--bundle", (temp.path / "Missing.vst3").string()},
       kExitRenderFailed,
       "no plug-in bundle at"},
      {{goodSong.string(), "-o", out, "--bundle", fakeBundle.string()},
       kExitRenderFailed,
       "cannot load the plug-in bundle"},
      {{junkSong.string(), "-o", out}, kExitRenderFailed, "not a song image"},
      {{badJson.string(), "-o", out}, kExitRenderFailed, "notes[0]: missing \"length\""},
      {{(temp.path / "absent.json").string(), "-o", out}, kExitRenderFailed, "cannot read the song file"},
      {{goodSong.string(), "--tempo", "fast"}, kExitBadOptions, "--tempo needs a number"},
      {{goodSong.string(), "--block", "0"}, kExitBadOptions, "block size must be from 1"},
      {{goodSong.string(), "--tempo", "-5"}, kExitBadOptions, "tempo must be from 1"},
      {{goodSong.string(), "--jitter", "0.02"}, kExitBadOptions, "jitter must be"},
      {{shortSong.string(), "-o", out}, kExitRenderFailed, "11 bytes, shorter than its 16-byte header"},
      {{goodSong.string(), "--loop", "4"}, kExitBadOptions, "--loop needs START:END"},
      {{goodSong.string(), "--frobnicate"}, kExitBadOptions, "unknown option --frobnicate"},
      {{}, kExitBadOptions, "no song given"},
      {{goodSong.string(), "-o", out, "--rate", "10"}, kExitBadOptions, "sample rate must be"},
      {{goodSong.string(), "-o", out, "--loop", "4:4"}, kExitBadOptions, "host loop must"},
  };
  for (const Case& c : cases)
  {
    std::string o, e;
    EXPECT_EQ(RunTool(c.args, o, e), c.status) << e;
    EXPECT_NE(e.find(c.message), std::string::npos) << "wanted \"" << c.message << "\" in: " << e;
  }
}

TEST(RenderCommandLine, SongsOptionSwapsSongs)
{
  TempFolder temp;
  fs::path a = temp.path / "a.json", b = temp.path / "b.json";
  std::ofstream(a) << R"({"length": 4, "notes": [{"start": 0.0001, "length": 1, "key": 60}]})";
  std::ofstream(b) << R"({"length": 4, "notes": [{"start": 0.0001, "length": 1, "key": 72}]})";
  std::string out, err;
  ASSERT_EQ(RunTool({"--songs", a.string() + "," + b.string(), "--beats", "8", "-o", (temp.path / "ab.mid").string()},
                    out, err),
            kExitOk)
      << err;
  EXPECT_NE(out.find("songs loaded: 2"), std::string::npos) << out;
  EXPECT_NE(out.find("events: 2 note-on, 2 note-off"), std::string::npos) << out;
}

} // namespace

// An instance whose editor is closed (or was never opened) costs the host's
// run loop its own idle tick (every 50 ms) and nothing more: the browser is
// served when its pipe has something to say, never polled.
TEST(RunLoopCost, NothingHappeningMeansOnlyThePluginsOwnIdleTicks)
{
  std::string error;
  auto plugin = LoadedPlugin::Load(kBundle, true, error);
  ASSERT_NE(plugin, nullptr) << error;
  plugin->Start();
  plugin->Context().Advance(100.0); // what a start may still have due
  const int64_t calls = plugin->Context().Advance(1100.0);
  EXPECT_EQ(calls, 20) << "timer calls in one second";
}
