// The cost of one process call (512 frames at 48 kHz, the host playing) as
// the song grows: the same event density around the play position, so only
// the song's size differs.

#include "BenchPlugin.h"
#include "SongJson.h"

#include <benchmark/benchmark.h>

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

} // namespace
