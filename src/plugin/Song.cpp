#include "plugin/Song.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the song image is little-endian");

namespace
{
uint32_t ReadU32(const uint8_t* p)
{
  uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

double ReadF64(const uint8_t* p)
{
  double value;
  std::memcpy(&value, p, sizeof value);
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
  // Sized for every record up front and cut to the events kept: the loop
  // writes through a plain pointer.
  song->events.assign(count, SongEvent{});
  SongEvent* out = song->events.data();
  // Songs from the page arrive in beat order: note whether that holds while
  // decoding, so the sort is skipped for them.
  bool inOrder = true;
  double previous = 0.0;
  const uint8_t* rec = data + kHeader;
  for (uint32_t i = 0; i < count; ++i, rec += kRecord)
  {
    const double beat = ReadF64(rec);
    if (!InBeatRange(beat))
      continue;
    inOrder &= !(beat < previous);
    previous = beat;
    *out++ = {beat, rec[8], uint8_t(rec[9] & 0x7F), uint8_t(rec[10] & 0x7F)};
  }
  song->events.resize(size_t(out - song->events.data()));
  // Stable: a note-off placed before a note-on at the same beat stays before it.
  if (!inOrder)
    std::stable_sort(song->events.begin(), song->events.end(),
                     [](const SongEvent& a, const SongEvent& b) { return a.beat < b.beat; });
  song->raw.assign(data, data + size);
  return song;
}
