#pragma once
// The MIDI records handed between the audio thread, the UI thread and the page.

#include <cstdint>

// One short MIDI message, copied by value through every queue.
struct MidiMessage
{
  int32_t sampleOffset = 0; // frames from the start of the current block
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

// A channel message as MIDI defines it: a status from 0x80 to 0xEF and data
// bytes of 7 bits. MIDI from the page that is not one is refused, and nothing
// else goes to the host.
inline bool IsChannelMessage(const MidiMessage& message)
{
  return message.status >= 0x80 && message.status < 0xF0 && message.data1 < 0x80 && message.data2 < 0x80;
}

// A System Exclusive message; data is valid for the duration of the call.
struct SysexMessage
{
  int32_t sampleOffset = 0;
  int32_t size = 0;
  const uint8_t* data = nullptr;
};

// A SysEx copy that travels through a ring: at most 512 bytes.
struct QueuedSysex
{
  static constexpr int32_t kMaxBytes = 512;
  int32_t sampleOffset = 0;
  int32_t size = 0;
  uint8_t data[kMaxBytes] = {};
};
