#pragma once
// The rendered performance as a Standard MIDI File: format 0, one track, a
// tempo and a 4/4 time-signature meta event at time 0, then every event at
// the tick nearest to its exact sample position, then the end of the track.

#include <cstdint>
#include <string>
#include <vector>

// One MIDI event at an absolute sample position of the render.
struct TimedMidi
{
  int64_t sample = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  friend bool operator==(const TimedMidi&, const TimedMidi&) = default;
};

inline constexpr int kMidiFileTicksPerQuarter = 960;

// Tick of a sample position at a constant tempo.
int64_t SampleToTick(int64_t sample, double tempoBpm, double sampleRate,
                     int ticksPerQuarter = kMidiFileTicksPerQuarter);

// The file's bytes. Events are written in sample order (equal samples keep
// their order); status bytes of 0xF0 and above are left out.
std::vector<uint8_t> BuildMidiFile(const std::vector<TimedMidi>& events, double tempoBpm, double sampleRate,
                                   int ticksPerQuarter = kMidiFileTicksPerQuarter);
