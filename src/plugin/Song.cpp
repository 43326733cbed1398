#include "plugin/Song.h"
#include "core/ProcessorFeatures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#ifdef LN_AVX2_KERNELS
#include <immintrin.h>
#endif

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

constexpr int64_t kHeader = kSongHeaderBytes;
constexpr int64_t kRecord = kSongRecordBytes;

// Songs from the page arrive whole and in beat order. For them one pass
// copies every record without a branch and judges the beats on their bit
// patterns read as signed integers, which order as the values do for doubles
// with the sign bit clear: the beats are in order and in range exactly when
// each pattern is not below the one before (the first not below zero's) and
// the last is not above the largest beat's (a set sign bit reads as negative;
// NaN and infinity lie above the largest beat). Any other song (negative zero
// included) fails the check, and the exact pass writes its events again.
struct WellFormedPass
{
  int64_t previous = 0;
  bool unordered = false;

  bool Passed() const { return !unordered && previous <= std::bit_cast<int64_t>(kMaxSongBeat); }
};

static_assert(sizeof(SongEvent) == 16 && offsetof(SongEvent, status) == 8 && offsetof(SongEvent, data1) == 9 &&
                  offsetof(SongEvent, data2) == 10,
              "an event is a beat and 8 bytes that one store writes");

// Status, data 1 and data 2 reduced to 7 bits, the reserved byte and the
// event's padding zero.
constexpr uint32_t kDataMask = 0x007F7FFFu;

#ifdef LN_AVX2_KERNELS
// Four records per step, two events in each 32-byte store. Each step reads 4
// bytes past its fourth record, so it runs only while another record follows.
// Returns the records done.
__attribute__((target("avx2"))) uint32_t DecodeWellFormedAvx2(const uint8_t* rec, uint32_t count, SongEvent* out,
                                                              WellFormedPass& pass)
{
  const __m256i mask = _mm256_setr_epi32(-1, -1, int(kDataMask), 0, -1, -1, int(kDataMask), 0);
  __m256i last = _mm256_set1_epi64x(pass.previous);
  __m256i wrong = _mm256_setzero_si256();
  uint32_t i = 0;
  for (; count - i > 4; i += 4, rec += 4 * kRecord, out += 4)
  {
    const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m256i first =
        _mm256_and_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(load(rec)), load(rec + kRecord), 1), mask);
    const __m256i second = _mm256_and_si256(
        _mm256_inserti128_si256(_mm256_castsi128_si256(load(rec + 2 * kRecord)), load(rec + 3 * kRecord), 1), mask);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2), second);
    // The beats as b0 b2 b1 b3, and the beat before each: last b1 b0 b2.
    const __m256i beats = _mm256_unpacklo_epi64(first, second);
    const __m256i before = _mm256_blend_epi32(_mm256_permute4x64_epi64(beats, _MM_SHUFFLE(1, 0, 2, 0)), last, 0x03);
    wrong = _mm256_or_si256(wrong, _mm256_cmpgt_epi64(before, beats));
    last = _mm256_permute4x64_epi64(beats, _MM_SHUFFLE(3, 3, 3, 3));
  }
  pass.previous = _mm256_extract_epi64(last, 0);
  pass.unordered |= !_mm256_testz_si256(wrong, wrong);
  return i;
}
#endif

void DecodeWellFormed(const uint8_t* rec, uint32_t count, SongEvent* out, WellFormedPass& pass)
{
  uint32_t i = 0;
#ifdef LN_AVX2_KERNELS
  if (HasAvx2())
  {
    i = DecodeWellFormedAvx2(rec, count, out, pass);
    rec += size_t(i) * kRecord;
    out += i;
  }
#endif
  int64_t previous = pass.previous;
  bool unordered = false;
  for (; i < count; ++i, rec += kRecord, ++out)
  {
    int64_t beat;
    std::memcpy(&beat, rec, sizeof beat);
    unordered |= beat < previous;
    previous = beat;
    const uint64_t rest = ReadU32(rec + kSongRecordStatusOffset) & kDataMask;
    std::memcpy(&out->beat, &beat, sizeof beat);
    std::memcpy(reinterpret_cast<unsigned char*>(out) + 8, &rest, sizeof rest);
  }
  pass.previous = previous;
  pass.unordered |= unordered;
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
    const uint8_t* data = rec + kSongRecordStatusOffset;
    *out++ = {beat, data[0], uint8_t(data[1] & 0x7F), uint8_t(data[2] & 0x7F)};
  }
  // Stable: a note-off placed before a note-on at the same beat stays before it.
  if (!inOrder)
    std::stable_sort(events, out, [](const SongEvent& a, const SongEvent& b) { return a.beat < b.beat; });
  return size_t(out - events);
}
} // namespace

size_t Song::FirstEventAtOrAfter(double beat) const
{
  auto it =
      std::lower_bound(events.begin(), events.end(), beat, [](const SongEvent& e, double b) { return e.beat < b; });
  return size_t(it - events.begin());
}

std::unique_ptr<Song> DecodeSong(const uint8_t* data, int32_t size)
{
  if (data == nullptr || size < kHeader || std::memcmp(data, kSongMagic, sizeof kSongMagic) != 0)
    return nullptr;

  const uint32_t count = ReadU32(data + kSongCountOffset);
  const double length = ReadF64(data + kSongLengthOffset);
  // 64-bit arithmetic: a count near 2^32 must not wrap into a small size.
  if (kHeader + kRecord * int64_t(count) > int64_t(size) || !InBeatRange(length))
    return nullptr;

  auto song = std::make_unique<Song>();
  song->length = length;
  song->events.resize(count);
  const uint8_t* records = data + kHeader;
  WellFormedPass pass;
  DecodeWellFormed(records, count, song->events.data(), pass);
  if (!pass.Passed())
  {
    const size_t kept = DecodeEach(records, count, song->events.data());
    song->events.resize(kept);
  }
  song->raw.assign(data, data + size);
  return song;
}
