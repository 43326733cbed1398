#pragma once
// The song image: the bytes the page sends for playback and the project keeps,
// which the plug-in decodes and the tools write and check. Little-endian:
//
//   offset  size
//   0       4     magic "LNP1"
//   4       4     event count (unsigned)
//   8       8     length in beats (float64)
//   16      12    per event: beat (float64), status, data 1, data 2, a reserved byte
//
// Bytes after the announced records are kept with the image and ignored.

#include <cstdint>

inline constexpr char kSongMagic[4] = {'L', 'N', 'P', '1'};
inline constexpr int64_t kSongHeaderBytes = 16;
inline constexpr int64_t kSongCountOffset = 4;
inline constexpr int64_t kSongLengthOffset = 8;
inline constexpr int64_t kSongRecordBytes = 12;
inline constexpr int64_t kSongRecordStatusOffset = 8; // then data 1, data 2 and the reserved byte

// The largest image the plug-in keeps, from the page or from a project.
inline constexpr int32_t kMaxSongImageBytes = 67108863;
// The largest beat or length an image may carry.
inline constexpr double kMaxSongBeat = 10000000.0;

// The size of an image of `events` records, without trailing bytes.
constexpr uint64_t SongImageBytes(uint64_t events)
{
  return uint64_t(kSongHeaderBytes) + uint64_t(kSongRecordBytes) * events;
}
