#include "vst3/Vst3MidiMapping.h"

#include "vst3/Vst3Events.h"
#include "vst3/Vst3Ids.h"

#include <cmath>

using namespace Steinberg;

namespace
{

constexpr uint32_t kMidiChannels = 16;

} // namespace

namespace Vst3MidiMapping
{

bool ToMidiMessage(Vst::ParamID id, Vst::ParamValue value, int32_t sampleOffset, MidiMessage& message)
{
  if (id < Vst3Ids::kFirstMidiController)
    return false;
  const uint32_t k = id - Vst3Ids::kFirstMidiController;
  const uint32_t channel = k / Vst3Ids::kMidiSlotsPerChannel;
  const auto slot = static_cast<int32_t>(k % Vst3Ids::kMidiSlotsPerChannel);
  if (channel >= kMidiChannels) // no such MIDI channel: a status byte could not hold it
    return false;
  message = MidiMessage{};
  message.sampleOffset = sampleOffset;
  if (slot == Vst3Ids::kChannelPressureSlot)
  {
    message.status = static_cast<uint8_t>(0xD0 + channel);
    message.data1 = Vst3Events::ToMidiData(value);
  }
  else if (slot == Vst3Ids::kPitchBendSlot)
  {
    // Rounded to the nearest of the 16384 steps, so b / 16383 comes back as
    // b; one half is still the centre, 8192.
    const auto bend = static_cast<int32_t>(std::lround(Vst3Events::ClampNormalized(value) * 16383.0));
    message.status = static_cast<uint8_t>(0xE0 + channel);
    message.data1 = static_cast<uint8_t>(bend & 0x7F);
    message.data2 = static_cast<uint8_t>((bend >> 7) & 0x7F);
  }
  else
  {
    message.status = static_cast<uint8_t>(0xB0 + channel);
    message.data1 = static_cast<uint8_t>(slot);
    message.data2 = Vst3Events::ToMidiData(value);
  }
  return true;
}

} // namespace Vst3MidiMapping
