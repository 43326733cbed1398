#include "plugin/Song.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
uint32_t ReadU32(const uint8_t* p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

double ReadF64(const uint8_t* p)
{
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i)
    bits = (bits << 8) | p[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// NaN fails both comparisons, so it is out of range too.
bool InBeatRange(double beat)
{
  return beat >= 0.0 && beat <= kMaxSongBeat;
}
} // namespace

size_t Song::FirstEventAtOrAfter(double beat) const
{
  auto it = std::lower_bound(events.begin(), events.end(), beat,
                             [](const SongEvent& e, double b) { return e.beat < b; });
  return size_t(it - events.begin());
}

std::unique_ptr<Song> DecodeSong(const uint8_t* data, int32_t size)
{
  constexpr int64_t kHeader = 16;
  constexpr int64_t kRecord = 12;
  if (data == nullptr || size < kHeader || std::memcmp(data, "LNP1", 4) != 0)
    return nullptr;

  const uint32_t count = ReadU32(data + 4);
  const double length = ReadF64(data + 8);
  // 64-bit arithmetic: a count near 2^32 must not wrap into a small size.
  if (kHeader + kRecord * int64_t(count) > int64_t(size) || !InBeatRange(length))
    return nullptr;

  auto song = std::make_unique<Song>();
  song->length = length;
  song->events.reserve(count);
  for (uint32_t i = 0; i < count; ++i)
  {
    const uint8_t* rec = data + kHeader + kRecord * int64_t(i);
    const double beat = ReadF64(rec);
    if (!InBeatRange(beat))
      continue;
    song->events.push_back({beat, rec[8], uint8_t(rec[9] & 0x7F), uint8_t(rec[10] & 0x7F)});
  }
  // Stable: a note-off placed before a note-on at the same beat stays before it.
  std::stable_sort(song->events.begin(), song->events.end(),
                   [](const SongEvent& a, const SongEvent& b) { return a.beat < b.beat; });
  song->raw.assign(data, data + size);
  return song;
}
