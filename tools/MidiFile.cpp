/*
 * Turns sample-stamped MIDI events into file bytes: a sorted copy, each position rounded to a
 * tick, then deltas between neighbours.
 */
#include "MidiFile.h"

#include "export/MidiFileWriter.h"

#include <algorithm>
#include <cmath>

// At 120 bpm, 48000 Hz and 960 ticks, sample 24000 is half a second, one quarter, tick 960.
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

  MidiFileWriter writer(static_cast<uint16_t>(ticksPerQuarter));
  // Tempo: microseconds per quarter note, 24 bits.
  auto microsPerQuarter = static_cast<uint32_t>(std::clamp(std::llround(60000000.0 / tempoBpm), 1LL, 0xFFFFFFLL));
  writer.Tempo(0, microsPerQuarter);
  // 4/4, 24 clocks per click, 8 thirty-seconds per quarter.
  writer.TimeSignature(0, 4, 2, 24, 8);

  int64_t lastTick = 0;
  for (const TimedMidi& e : sorted)
  {
    if (e.status < 0x80 || e.status >= 0xF0)
      continue;
    // Ticks come from absolute positions, so rounding errors do not add up. The delta is capped at
    // 0x0FFFFFFF, the largest a four-byte variable-length quantity holds.
    int64_t tick = std::max(SampleToTick(e.sample, tempoBpm, sampleRate, ticksPerQuarter), lastTick);
    writer.ChannelEvent(static_cast<uint32_t>(std::min<int64_t>(tick - lastTick, 0x0FFFFFFF)), e.status, e.data1,
                        e.data2);
    lastTick = tick;
  }
  return writer.Finish();
}
