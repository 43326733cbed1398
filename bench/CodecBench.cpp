// Decoding a large song and the base64 codecs, each next to a memcpy of the
// same bytes.

#include "SongJson.h"
#include "core/Base64.h"
#include "plugin/Song.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{

// Record i lies at beat i/64, so the beats ascend as they are made. Even records are note-ons and
// odd ones the note-offs of the same key: i = 2 gives key 1 on at 2/64, i = 3 gives key 1 off at
// 3/64. A million events make 15,625 beats.
std::vector<uint8_t> SortedSong(int64_t events)
{
  std::vector<SongRecord> records;
  records.reserve(static_cast<size_t>(events));
  for (int64_t i = 0; i < events; ++i)
    records.push_back({static_cast<double>(i) / 64.0, static_cast<uint8_t>(i % 2 ? 0x80 : 0x90),
                       static_cast<uint8_t>(i / 2 % 128), static_cast<uint8_t>(i % 2 ? 0 : 100)});
  return EncodeSongImage(static_cast<double>(events) / 64.0, records);
}

// Built on the first call and then shared by both song benchmarks, which fetch it before their
// timed loops.
const std::vector<uint8_t>& MillionEventSong()
{
  static const std::vector<uint8_t> image = SortedSong(1000000);
  return image;
}

void BM_DecodeSong(benchmark::State& state)
{
  const auto& image = MillionEventSong();
  for (auto _ : state)
  {
    // The decoded song goes out of scope within the iteration, so its release is timed too.
    auto song = DecodeSong(image.data(), static_cast<int32_t>(image.size()));
    benchmark::DoNotOptimize(song.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_DecodeSong)->Unit(benchmark::kMicrosecond);

void BM_MemcpySong(benchmark::State& state)
{
  const auto& image = MillionEventSong();
  // Constructing the vector zero-fills it, so its memory is already touched when timing starts.
  std::vector<uint8_t> copy(image.size());
  for (auto _ : state)
  {
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler treat the copied bytes as read; otherwise it could drop the repeated
    // copies.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_MemcpySong)->Unit(benchmark::kMicrosecond);

const std::vector<uint8_t>& OneMiB()
{
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(1 << 20);
    // A fixed seed gives the same bytes in every run. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    uint32_t x = 12345;
    for (auto& v : b)
      v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return b;
  }();
  return bytes;
}

void BM_Base64Encode(benchmark::State& state)
{
  const auto& bytes = OneMiB();
  for (auto _ : state)
  {
    std::string text = EncodeBase64(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMicrosecond);

void BM_Base64Decode(benchmark::State& state)
{
  // Encoded once outside the loop: 1,048,576 bytes become 1,398,104 characters, padding included.
  const std::string text = EncodeBase64(OneMiB().data(), OneMiB().size());
  for (auto _ : state)
  {
    std::vector<uint8_t> bytes = DecodeBase64(text);
    benchmark::DoNotOptimize(bytes.data());
  }
  // Counts decoded bytes, not characters, to match the memcpy of 1 MiB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(OneMiB().size()));
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMicrosecond);

void BM_Memcpy1MiB(benchmark::State& state)
{
  const auto& bytes = OneMiB();
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state)
  {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Memcpy1MiB)->Unit(benchmark::kMicrosecond);

} // namespace
