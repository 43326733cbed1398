#pragma once
// Identities the host sees: the class id, the version texts, and the ids of
// the binding's own parameters, program list and units.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <cstdint>

#include "version.h"

namespace Vst3Ids
{

// The class id, built from the words 0xF2AEE70D, 0x00DE4F4E, the vendor code
// 'Lnxs' and the plug-in code 'Lnx1', laid out in the COM byte order on every
// platform (first word little-endian, the halves of the second word
// little-endian, the codes in reading order): a Windows host prints
// F2AEE70D00DE4F4E4C6E78734C6E7831, and the bytes stay the same elsewhere.
inline constexpr Steinberg::TUID kClassId = {'\x0D', '\xE7', '\xAE', '\xF2', '\xDE', '\x00', '\x4E', '\x4F',
                                             '\x4C', '\x6E', '\x78', '\x73', '\x4C', '\x6E', '\x78', '\x31'};

inline constexpr const char* kVendor = LnVersion::kVendorName;
inline constexpr const char* kVendorUrl = "https://lyranexus.invalid";
inline constexpr const char* kVendorEmail = "contact@lyranexus.invalid";
inline constexpr const char* kClassName = LnVersion::kProductName;
inline constexpr const char* kSubCategories = "Instrument|Synth";
inline constexpr const char* kVersion = LnVersion::kText;

// Parameter ids: framework parameters use their index (below kBypass).
inline constexpr Steinberg::Vst::ParamID kBypass = 65536;
inline constexpr Steinberg::Vst::ParamID kFirstMidiController = 65538;
// MIDI controller slots per channel: 128 control changes, channel pressure,
// pitch bend.
inline constexpr int32_t kMidiSlotsPerChannel = 130;
inline constexpr int32_t kChannelPressureSlot = 128;
inline constexpr int32_t kPitchBendSlot = 129;

// The program list whose names are the preset names.
inline constexpr Steinberg::Vst::ProgramListID kPresetList = 65537;

} // namespace Vst3Ids
