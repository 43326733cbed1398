#include "MidiFile.h"

#include <algorithm>
#include <cmath>

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(v >> shift));
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Variable-length quantity: 7 bits per byte, most significant first.
void PutVarLen(std::vector<uint8_t>& out, uint32_t v)
{
  uint8_t bytes[5];
  int n = 0;
  do
  {
    bytes[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1)
    out.push_back(static_cast<uint8_t>(bytes[--n] | 0x80));
  out.push_back(bytes[0]);
}

int DataBytes(uint8_t status)
{
  uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

} // namespace

int64_t SampleToTick(int64_t sample, double tempoBpm, double sampleRate, int ticksPerQuarter)
{
  return std::llround(static_cast<double>(sample) * tempoBpm / 60.0 / sampleRate * ticksPerQuarter);
}

std::vector<uint8_t> BuildMidiFile(const std::vector<TimedMidi>& events, double tempoBpm, double sampleRate,
                                   int ticksPerQuarter)
{
  std::vector<TimedMidi> sorted = events;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TimedMidi& a, const TimedMidi& b) { return a.sample < b.sample; });

  std::vector<uint8_t> track;
  // Tempo: microseconds per quarter note, 24 bits.
  auto microsPerQuarter = static_cast<uint32_t>(std::clamp(std::llround(60000000.0 / tempoBpm), 1LL, 0xFFFFFFLL));
  track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(microsPerQuarter >> 16),
                             static_cast<uint8_t>(microsPerQuarter >> 8), static_cast<uint8_t>(microsPerQuarter)});
  // 4/4, 24 clocks per click, 8 thirty-seconds per quarter.
  track.insert(track.end(), {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8});

  int64_t lastTick = 0;
  for (const TimedMidi& e : sorted)
  {
    if (e.status < 0x80 || e.status >= 0xF0)
      continue;
    int64_t tick = std::max(SampleToTick(e.sample, tempoBpm, sampleRate, ticksPerQuarter), lastTick);
    PutVarLen(track, static_cast<uint32_t>(std::min<int64_t>(tick - lastTick, 0x0FFFFFFF)));
    lastTick = tick;
    track.push_back(e.status);
    track.push_back(e.data1 & 0x7F);
    if (DataBytes(e.status) == 2)
      track.push_back(e.data2 & 0x7F);
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

  std::vector<uint8_t> file;
  file.insert(file.end(), {'M', 'T', 'h', 'd'});
  Put32(file, 6);
  Put16(file, 0); // format 0
  Put16(file, 1); // one track
  Put16(file, static_cast<uint16_t>(ticksPerQuarter));
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  Put32(file, static_cast<uint32_t>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}
