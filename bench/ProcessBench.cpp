// The cost of one process call (512 frames at 48 kHz, the host playing) as
// the song grows: the same event density around the play position, so only
// the song's size differs.

#include "BenchPlugin.h"
#include "SongJson.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>

namespace
{

// 64 events per beat: note-on and note-off pairs on rotating keys and channels.
std::vector<uint8_t> DenseSong(int64_t events)
{
  constexpr double kEventsPerBeat = 64.0;
  std::vector<SongRecord> records;
  records.reserve(static_cast<size_t>(events));
  for (int64_t i = 0; i < events / 2; ++i)
  {
    double beat = static_cast<double>(i) * 2.0 / kEventsPerBeat;
    auto key = static_cast<uint8_t>(36 + i % 48);
    auto channel = static_cast<uint8_t>(i % 16);
    records.push_back({beat, static_cast<uint8_t>(0x90 | channel), key, 100});
    records.push_back({beat + 1.0 / kEventsPerBeat, static_cast<uint8_t>(0x80 | channel), key, 0});
  }
  double length = events > 0 ? static_cast<double>(events) / kEventsPerBeat : 16.0;
  return EncodeSongImage(length, records);
}

void BM_Process(benchmark::State& state)
{
  const int64_t events = state.range(0);
  bench::HostedPlugin host(DenseSong(events));
  // Play from the middle of the song; it loops, so the density never changes.
  double length = events > 0 ? static_cast<double>(events) / 64.0 : 16.0;
  double beat = length / 2.0;
  int64_t sent = 0;
  for (auto _ : state)
  {
    sent += host.Process(beat);
    beat += bench::HostedPlugin::BlockBeats();
  }
  state.counters["events/block"] =
      benchmark::Counter(static_cast<double>(sent) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Process)->Arg(0)->Arg(100)->Arg(10000)->Arg(1000000)->Unit(benchmark::kNanosecond);

// A hostile page's or project's song: a 64 MiB image (under the decoder's
// limit) of 5,592,400 note-ons at beat 0, looping, as long as 1e-300 beats
// or 4 beats. Every block starts where the song's events are: a preview is
// started again before each block, and the playing host jumps back to beat
// 0. "worst" is the slowest block seen, in the thread's CPU time (on a shared
// machine the wall clock also counts the time other programs ran), and "of
// real time" its share of the 512 frames' 10.7 ms; the target is under 1 %.
double ThreadSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<uint8_t> HostileSong(double length)
{
  constexpr int64_t kEvents = 5592400;
  std::vector<SongRecord> records;
  records.reserve(static_cast<size_t>(kEvents));
  for (int64_t i = 0; i < kEvents; ++i)
    records.push_back({0.0, static_cast<uint8_t>(0x90 | (i % 16)), static_cast<uint8_t>(i % 128), 100});
  return EncodeSongImage(length, records);
}

// Blocks that each start where the song's events are, with the worst block's
// share of real time.
void MeasureBlocks(benchmark::State& state, const std::vector<uint8_t>& image, bool preview)
{
  bench::HostedPlugin host(image);
  host.SetPlaying(!preview);
  const std::string request = "{}";
  double worst = 0.0;
  int64_t sent = 0;
  for (auto _ : state)
  {
    if (preview)
      host.Plugin().ReceiveUiMessage(114, -1, static_cast<int32_t>(request.size()), request.data());
    const double start = ThreadSeconds();
    sent += host.Process(0.0);
    worst = std::max(worst, ThreadSeconds() - start);
  }
  state.counters["events/block"] =
      benchmark::Counter(static_cast<double>(sent) / static_cast<double>(state.iterations()));
  state.counters["worst us"] = benchmark::Counter(worst * 1e6);
  state.counters["worst % of real time"] = benchmark::Counter(100.0 * worst / bench::HostedPlugin::BlockSeconds());
}

void BM_HostileSong(benchmark::State& state)
{
  MeasureBlocks(state, HostileSong(state.range(0) == 0 ? 1e-300 : 4.0), state.range(1) != 0);
}
BENCHMARK(BM_HostileSong)
    ->ArgNames({"length4", "preview"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond);

// The control: the same blocks with a benign song (64 events a beat, two
// beats long, a note or two a block). Its worst block is what the machine
// adds (timer interrupts, other programs, the virtual machine's host); the
// hostile cases' worst above it is the plug-in's own work.
void BM_BenignSong(benchmark::State& state)
{
  MeasureBlocks(state, DenseSong(128), state.range(0) != 0);
}
BENCHMARK(BM_BenignSong)->ArgName("preview")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
