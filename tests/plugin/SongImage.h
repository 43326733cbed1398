#pragma once
// Builds song images the way the page does, for the plug-in tests.

#include <cstdint>
#include <cstring>
#include <vector>

struct SongImageEvent
{
  double beat;
  uint8_t status, data1, data2;
};

inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(v >> (8 * i)));
}

inline void PutF64(std::vector<uint8_t>& out, double d)
{
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 0; i < 8; ++i)
    out.push_back(uint8_t(bits >> (8 * i)));
}

// `count` overrides the event count field (to build inconsistent images).
inline std::vector<uint8_t> MakeSongImage(double length, const std::vector<SongImageEvent>& events, int64_t count = -1)
{
  std::vector<uint8_t> out{'L', 'N', 'P', '1'};
  PutU32(out, count < 0 ? uint32_t(events.size()) : uint32_t(count));
  PutF64(out, length);
  for (const auto& e : events)
  {
    PutF64(out, e.beat);
    out.push_back(e.status);
    out.push_back(e.data1);
    out.push_back(e.data2);
    out.push_back(0);
  }
  return out;
}
