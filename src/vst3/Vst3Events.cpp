/*
 * Translates single records between VST3 events and MIDI messages, in both directions, without
 * keeping any state. Incoming notes and poly pressure become status and data bytes, with
 * normalised values clamped and scaled to 7 bits. Outgoing channel messages become note events or
 * legacy controller events. Queued SysEx takes a separate path: one function checks its framing,
 * another wraps it in an event that borrows its bytes.
 */
#include "vst3/Vst3Events.h"

#include "pluginterfaces/vst/ivstmidicontrollers.h"

#include <algorithm>
#include <cmath>

using namespace Steinberg;

namespace
{

constexpr int32_t kMidiChannels = 16;

} // namespace

namespace Vst3Events
{

double ClampNormalized(double value)
{
  // The negated test also catches not-a-number, which fails every ordered comparison; `value <
  // 0.0` would let it through.
  if (!(value >= 0.0))
    return 0.0;
  return value > 1.0 ? 1.0 : value;
}

// Rounded, not truncated: hosts send v / 127 as a float, which truncation
// would turn into v - 1 for about half of the values.
uint8_t ToMidiData(double normalized)
{
  // Clamping first keeps the product in 0..127, so the cast can't wrap: 0.5 gives 63.5, which
  // rounds to 64, and 1.7 gives 127.
  return static_cast<uint8_t>(std::lround(ClampNormalized(normalized) * 127.0));
}

bool ToMidiMessage(const Vst::Event& event, MidiMessage& message)
{
  // The reset comes before the type is known, so the caller's message is overwritten even when the
  // result is false.
  message = MidiMessage{};
  message.sampleOffset = event.sampleOffset;
  int32_t channel = 0;
  int32_t pitch = 0;
  switch (event.type)
  {
  case Vst::Event::kNoteOnEvent:
    channel = event.noteOn.channel;
    pitch = event.noteOn.pitch;
    message.status = 0x90;
    message.data2 = ToMidiData(event.noteOn.velocity);
    break;
  case Vst::Event::kNoteOffEvent:
    channel = event.noteOff.channel;
    pitch = event.noteOff.pitch;
    message.status = 0x80;
    message.data2 = 0;
    break;
  case Vst::Event::kPolyPressureEvent:
    channel = event.polyPressure.channel;
    pitch = event.polyPressure.pitch;
    message.status = 0xA0;
    message.data2 = ToMidiData(event.polyPressure.pressure);
    break;
  default: return false;
  }
  // Channels and pitches a MIDI byte cannot carry are not MIDI.
  if (channel < 0 || channel >= kMidiChannels || pitch < 0 || pitch > 127)
    return false;
  // The range check must come first: with channel in 0..15 the sum changes just the low four bits,
  // as in 0x90 + 3 = 0x93.
  message.status = static_cast<uint8_t>(message.status + channel);
  message.data1 = static_cast<uint8_t>(pitch);
  return true;
}

SysexMessage ToSysexMessage(const Vst::Event& event)
{
  SysexMessage sysex;
  sysex.sampleOffset = event.sampleOffset;
  sysex.size = static_cast<int32_t>(event.data.size);
  sysex.data = event.data.bytes;
  return sysex;
}

bool ToEvent(const MidiMessage& message, Vst::Event& event)
{
  event = Vst::Event{};
  // The last check before the host: pitches, velocities and controller
  // values stay within their 7 bits, whoever queued the message.
  if (!IsChannelMessage(message))
    return false;
  event.busIndex = 0;
  event.sampleOffset = message.sampleOffset;
  event.ppqPosition = 0;
  event.flags = 0;
  const auto channel = static_cast<int8>(message.status & 0x0F);
  // A generic lambda, because noteOn and noteOff are different SDK types that share these field
  // names.
  auto fillNote = [&](auto& note) {
    note.channel = channel;
    note.pitch = message.data1;
    note.velocity = static_cast<float>(message.data2) / 127.0f;
    note.noteId = 0;
  };
  switch (message.status & 0xF0)
  {
  case 0x90:
    event.type = Vst::Event::kNoteOnEvent;
    fillNote(event.noteOn);
    return true;
  case 0x80:
    event.type = Vst::Event::kNoteOffEvent;
    fillNote(event.noteOff);
    return true;
  case 0xA0:
  case 0xB0:
  case 0xC0:
  case 0xD0:
  case 0xE0:
  {
    event.type = Vst::Event::kLegacyMIDICCOutEvent;
    auto& cc = event.midiCCOut;
    // Both data bytes are copied in order as the default, which suits poly pressure (pitch,
    // pressure) and pitch bend (low, high 7 bits). The inner switch then adjusts the kinds that
    // differ.
    cc.channel = channel;
    cc.value = static_cast<int8>(message.data1);
    cc.value2 = static_cast<int8>(message.data2);
    switch (message.status & 0xF0)
    {
    case 0xA0: cc.controlNumber = Vst::kCtrlPolyPressure; break;
    // The controller number moves to its own field and the value takes the first slot: B0 07 64
    // gives controlNumber 7, value 100, value2 0.
    case 0xB0:
      cc.controlNumber = message.data1;
      cc.value = static_cast<int8>(message.data2);
      cc.value2 = 0;
      break;
    case 0xC0:
      cc.controlNumber = Vst::kCtrlProgramChange;
      cc.value2 = 0;
      break;
    case 0xD0: cc.controlNumber = Vst::kAfterTouch; break;
    default: cc.controlNumber = Vst::kPitchBend; break;
    }
    return true;
  }
  default: return false;
  }
}

bool IsWellFormedSysex(const QueuedSysex& record)
{
  // The size tests come first so that the last byte is indexed only with a size in range. The
  // shortest accepted record is F0 F7, for which the loop below doesn't run.
  if (record.size < 2 || record.size > QueuedSysex::kMaxBytes || record.data[0] != 0xF0 ||
      record.data[record.size - 1] != 0xF7)
    return false;
  for (int32_t i = 1; i < record.size - 1; ++i)
    if (record.data[i] >= 0x80)
      return false;
  return true;
}

Vst::Event ToEvent(const QueuedSysex& record)
{
  Vst::Event event{};
  event.busIndex = 0;
  event.sampleOffset = record.sampleOffset;
  event.type = Vst::Event::kDataEvent;
  event.data.type = Vst::DataEvent::kMidiSysEx;
  // Without the clamp a negative size would turn into a huge unsigned one; -1 becomes 0 here.
  event.data.size = static_cast<uint32>(std::clamp<int32_t>(record.size, 0, QueuedSysex::kMaxBytes));
  event.data.bytes = record.data;
  return event;
}

} // namespace Vst3Events
