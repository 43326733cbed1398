#pragma once
// Decoding of the JSON messages that the page posts through IPlugSendMsg.
// The page is remote: text that is not a JSON object, a "msg" that is
// missing or unknown, and fields that are missing or of the wrong JSON type
// all yield no message. Nothing here throws.

#include "core/KeyPress.h"
#include "core/MidiMessage.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace page
{
struct SetParamValue // "SPVFUI"
{
  int32_t paramIdx = 0;
  double value = 0.0;
};
struct BeginParamChange // "BPCFUI"
{
  int32_t paramIdx = 0;
};
struct EndParamChange // "EPCFUI"
{
  int32_t paramIdx = 0;
};
struct TaggedMessage // "SAMFUI"
{
  int32_t msgTag = 0;
  int32_t ctrlTag = 0;
  std::vector<uint8_t> data; // empty without a "data" string
};
struct Midi // "SMMFUI"
{
  MidiMessage message;
};
struct Key // "SKPFUI"
{
  KeyPress keyPress;
  bool isUp = false;
};

using Message = std::variant<SetParamValue, BeginParamChange, EndParamChange, TaggedMessage, Midi, Key>;

std::optional<Message> DecodePageMessage(std::string_view jsonText);
} // namespace page
