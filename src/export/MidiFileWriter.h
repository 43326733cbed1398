#pragma once
// A format-0 Standard MIDI File with one track, written event by event: the
// chord files a drag hands the host and the renderer's performances.

#include <cstdint>
#include <vector>

class MidiFileWriter
{
public:
  explicit MidiFileWriter(std::uint16_t division); // ticks per quarter note

  // Each event waits `delta` ticks after the one before. Only the low 28 bits
  // of a delta count: a variable-length quantity holds no more.
  // Set Tempo: microseconds per quarter note, 24 bits.
  void Tempo(std::uint32_t delta, std::uint32_t microsPerQuarter);
  // Time Signature: numerator, denominator as a power of two, MIDI clocks per
  // click, thirty-seconds per quarter.
  void TimeSignature(std::uint32_t delta, std::uint8_t numerator, std::uint8_t denominatorPower,
                     std::uint8_t clocksPerClick, std::uint8_t thirtySecondsPerQuarter);
  // A channel message with its own status byte (no running status); data
  // bytes keep their low seven bits, and program change and channel pressure
  // carry one data byte.
  void ChannelEvent(std::uint32_t delta, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

  // The whole file: header, then the track closed by End of Track.
  std::vector<std::uint8_t> Finish() const;

private:
  void PutDelta(std::uint32_t delta);

  std::uint16_t ticksPerQuarter;
  std::vector<std::uint8_t> track;
};
