#pragma once
// MIDI between the host's event lists and the plug-in's messages, both ways.
// Plain translations of one record: audio-thread safe (no allocation, no
// lock).

#include "core/MidiMessage.h"

#include "pluginterfaces/vst/ivstevents.h"

#include <cstdint>

namespace Vst3Events
{

// A normalised value from the host, kept inside 0..1 (not-a-number reads 0).
double ClampNormalized(double value);

// The MIDI data byte of a normalised value.
uint8_t ToMidiData(double normalized);

// The message of a note-on, note-off or poly-pressure event; false for other
// events, and for channels and pitches a MIDI byte cannot carry.
bool ToMidiMessage(const Steinberg::Vst::Event& event, MidiMessage& message);

// The SysEx a data event carries; its bytes stay the event's.
SysexMessage ToSysexMessage(const Steinberg::Vst::Event& event);

// The event that carries a message to the host: notes as note events, the
// other channel messages as legacy MIDI CC output; false for system
// messages, which have no event here, and for data bytes above 127.
bool ToEvent(const MidiMessage& message, Steinberg::Vst::Event& event);

// F0, 7-bit data bytes, F7: the only SysEx that goes to the host.
bool IsWellFormedSysex(const QueuedSysex& record);

// The data event that carries a queued SysEx; it points into the record,
// which must outlive the event.
Steinberg::Vst::Event ToEvent(const QueuedSysex& record);

} // namespace Vst3Events
