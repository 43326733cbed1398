#pragma once
// The MIDI controller parameters: hosts that map incoming controllers to
// parameters (IMidiMapping) send them as changes of parameters from
// Vst3Ids::kFirstMidiController on, kMidiSlotsPerChannel a channel. This
// turns such a change back into the MIDI message it stands for. Audio
// thread: no allocation, no lock.

#include "core/MidiMessage.h"

#include "pluginterfaces/vst/vsttypes.h"

#include <cstdint>

namespace Vst3MidiMapping
{

// The control change, channel pressure or pitch bend that a change of
// parameter `id` to `value` stands for; false when `id` is no MIDI
// controller parameter or names a channel a status byte cannot hold.
bool ToMidiMessage(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value, int32_t sampleOffset,
                   MidiMessage& message);

} // namespace Vst3MidiMapping
