// Saving and loading a project whose page state is 32 MiB.

#include "BenchPlugin.h"

#include <benchmark/benchmark.h>

namespace
{

StateChunk BigStateChunk()
{
  // The text around the filler is 8 + 2 = 10 characters, so the page state is exactly 33,554,432
  // bytes.
  std::string pageState = "{\"big\":\"" + std::string((32 << 20) - 10, 'x') + "\"}";
  StateChunk chunk;
  chunk.AppendInt32(3);
  chunk.AppendString(pageState);
  for (int32_t v : {1, 1, 1, 0, 1450, 750, 100}) // settings, no song, editor size, zoom
    chunk.AppendInt32(v);
  return chunk;
}

void BM_ReadState32MiB(benchmark::State& state)
{
  bench::HostedPlugin host({});
  StateChunk chunk = BigStateChunk();
  for (auto _ : state)
    benchmark::DoNotOptimize(host.Plugin().ReadState(chunk, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunk.Size());
}
BENCHMARK(BM_ReadState32MiB)->Unit(benchmark::kMillisecond);

void BM_WriteState32MiB(benchmark::State& state)
{
  bench::HostedPlugin host({});
  StateChunk source = BigStateChunk();
  // Gives the plug-in the large page state before timing; without it the loop would write only the
  // small initial state.
  host.Plugin().ReadState(source, 0);
  int64_t written = 0;
  for (auto _ : state)
  {
    // A new chunk each time keeps the output from piling up, and makes its growth from empty part
    // of the cost.
    StateChunk chunk;
    benchmark::DoNotOptimize(host.Plugin().WriteState(chunk));
    written += chunk.Size();
  }
  state.SetBytesProcessed(written);
}
BENCHMARK(BM_WriteState32MiB)->Unit(benchmark::kMillisecond);

} // namespace
