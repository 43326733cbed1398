#include "plugin/Song.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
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

constexpr int64_t kHeader = 16;
constexpr int64_t kRecord = 12;

// Songs from the page arrive whole and in beat order. For them one pass
// copies every record without a branch and judges the beats on their bit
// patterns, which order as the values do for doubles with the sign bit clear:
// the beats are in order and in range exactly when each pattern is not below
// the one before and the last is not above the largest beat's (a set sign
// bit, NaN or infinity all lie above it). Returns false for any other song
// (negative zero included), whose events the exact pass then writes again.
bool DecodeWellFormed(const uint8_t* rec, uint32_t count, SongEvent* out)
{
  static_assert(sizeof(SongEvent) == 16 && offsetof(SongEvent, status) == 8 && offsetof(SongEvent, data1) == 9 &&
                offsetof(SongEvent, data2) == 10);
  const uint64_t maxBeat = std::bit_cast<uint64_t>(kMaxSongBeat);
  uint64_t previous = 0;
  bool unordered = false;
  for (uint32_t i = 0; i < count; ++i, rec += kRecord, ++out)
  {
    uint64_t beat;
    std::memcpy(&beat, rec, sizeof beat);
    unordered |= beat < previous;
    previous = beat;
    // Status, data 1 and data 2 reduced to 7 bits, the reserved byte and the
    // padding zero: the event's last 8 bytes in one store.
    const uint64_t rest = ReadU32(rec + 8) & 0x007F7FFFu;
    std::memcpy(&out->beat, &beat, sizeof beat);
    std::memcpy(reinterpret_cast<unsigned char*>(out) + 8, &rest, sizeof rest);
  }
  return !unordered && previous <= maxBeat;
}

// Every record on its own: out-of-range beats are dropped, and the events are
// sorted when the kept beats are out of order. Returns the number kept.
size_t DecodeEach(const uint8_t* rec, uint32_t count, SongEvent* events)
{
  SongEvent* out = events;
  bool inOrder = true;
  double previous = 0.0;
  for (uint32_t i = 0; i < count; ++i, rec += kRecord)
  {
    const double beat = ReadF64(rec);
    if (!InBeatRange(beat))
      continue;
    inOrder &= !(beat < previous);
    previous = beat;
    *out++ = {beat, rec[8], uint8_t(rec[9] & 0x7F), uint8_t(rec[10] & 0x7F)};
  }
  // Stable: a note-off placed before a note-on at the same beat stays before it.
  if (!inOrder)
    std::stable_sort(events, out, [](const SongEvent& a, const SongEvent& b) { return a.beat < b.beat; });
  return size_t(out - events);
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
  if (data == nullptr || size < kHeader || std::memcmp(data, "LNP1", 4) != 0)
    return nullptr;

  const uint32_t count = ReadU32(data + 4);
  const double length = ReadF64(data + 8);
  // 64-bit arithmetic: a count near 2^32 must not wrap into a small size.
  if (kHeader + kRecord * int64_t(count) > int64_t(size) || !InBeatRange(length))
    return nullptr;

  auto song = std::make_unique<Song>();
  song->length = length;
  song->events.resize(count);
  const uint8_t* records = data + kHeader;
  if (!DecodeWellFormed(records, count, song->events.data()))
  {
    const size_t kept = DecodeEach(records, count, song->events.data());
    song->events.resize(kept);
  }
  song->raw.assign(data, data + size);
  return song;
}
