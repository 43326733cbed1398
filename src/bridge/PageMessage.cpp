/*
 * Turns one JSON text from the page into a typed message or nothing. DecodePageMessage parses the
 * text and DecodeObject picks the message by its "msg" name, pulling each field through a reader
 * that answers with no value when the field is absent or unsuitable. A message is built only once
 * its required fields have all been read, so callers never see a half-filled one. Range checks on
 * parameter indexes are left to the receiver.
 */
#include "bridge/PageMessage.h"

#include "core/Base64.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace page
{
namespace
{
using nlohmann::json;

const json* Field(const json& object, const char* key)
{
  // The pointer refers into the parsed object, so it is good only while the root value in
  // DecodePageMessage lives.
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// "paramIdx", "ctrlTag", "msgTag", "keyCode": a number truncated toward zero,
// or a boolean as 0 or 1. Values beyond int32 are not an int32: no value.
std::optional<int32_t> ReadInt32(const json* field)
{
  if (field == nullptr)
    return std::nullopt;
  if (field->is_boolean())
    return field->get<bool>() ? 1 : 0;
  // All number kinds pass through double, which holds every int32 exactly, so one range test
  // serves them all: 3.9 gives 3, -3.9 gives -3 and 4294967295 gives no value.
  double value = 0.0;
  if (field->is_number_unsigned())
    value = static_cast<double>(field->get<uint64_t>());
  else if (field->is_number_integer())
    value = static_cast<double>(field->get<int64_t>());
  else if (field->is_number_float())
    value = std::trunc(field->get<double>());
  else
    return std::nullopt;
  // The test must come before the cast, since converting a double outside int32's range is
  // undefined. Written as a negated "inside", it also turns away NaN.
  if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()))
    return std::nullopt;
  return static_cast<int32_t>(value);
}

// "statusByte", "dataByte1", "dataByte2": a number truncated toward zero,
// which must fit a byte; the message then checks the MIDI ranges.
std::optional<uint8_t> ReadByte(const json* field)
{
  if (field == nullptr || !field->is_number())
    return std::nullopt;
  double value = 0.0;
  if (field->is_number_unsigned())
    value = static_cast<double>(field->get<uint64_t>());
  else if (field->is_number_integer())
    value = static_cast<double>(field->get<int64_t>());
  else
    value = std::trunc(field->get<double>());
  // Truncation has already happened, so 255.9 passes as 255 and -0.5 as 0, while 256 and -1 are
  // refused. Unlike ReadInt32, booleans are not taken as numbers here.
  if (!(value >= 0.0 && value <= 255.0))
    return std::nullopt;
  return static_cast<uint8_t>(value);
}

std::optional<double> ReadDouble(const json* field)
{
  if (field == nullptr || !field->is_number())
    return std::nullopt;
  return field->get<double>();
}

std::optional<bool> ReadBool(const json* field)
{
  if (field == nullptr || !field->is_boolean())
    return std::nullopt;
  return field->get<bool>();
}

std::optional<Message> DecodeObject(const json& root)
{
  // The type is tested before get_ref, which throws on a value that is not a string.
  const json* msg = Field(root, "msg");
  if (msg == nullptr || !msg->is_string())
    return std::nullopt;
  const std::string& name = msg->get_ref<const std::string&>();

  if (name == "SPVFUI")
  {
    const auto value = ReadDouble(Field(root, "value"));
    const auto paramIdx = ReadInt32(Field(root, "paramIdx"));
    if (!value || !paramIdx)
      return std::nullopt;
    return SetParamValue{*paramIdx, *value};
  }
  if (name == "BPCFUI" || name == "EPCFUI")
  {
    const auto paramIdx = ReadInt32(Field(root, "paramIdx"));
    if (!paramIdx)
      return std::nullopt;
    if (name == "BPCFUI")
      return BeginParamChange{*paramIdx};
    return EndParamChange{*paramIdx};
  }
  if (name == "SAMFUI")
  {
    const auto ctrlTag = ReadInt32(Field(root, "ctrlTag"));
    const auto msgTag = ReadInt32(Field(root, "msgTag"));
    if (!ctrlTag || !msgTag)
      return std::nullopt;
    TaggedMessage tagged{*msgTag, *ctrlTag, {}};
    const json* data = Field(root, "data");
    // The data is optional: a missing or non-string field still yields a message, with no bytes,
    // whereas a missing tag refuses the whole message.
    if (data != nullptr && data->is_string())
      tagged.data = DecodeBase64(data->get_ref<const std::string&>());
    return tagged;
  }
  if (name == "SMMFUI")
  {
    const auto status = ReadByte(Field(root, "statusByte"));
    const auto data1 = ReadByte(Field(root, "dataByte1"));
    const auto data2 = ReadByte(Field(root, "dataByte2"));
    if (!status || !data1 || !data2)
      return std::nullopt;
    // Refused before any event is made: a pitch of 200 or a velocity above
    // 127 would reach the host out of range.
    const MidiMessage message{0, *status, *data1, *data2};
    // ReadByte lets through 0 to 255, wider than MIDI data bytes allow, so this second check is
    // what holds the message to MIDI's ranges.
    if (!IsChannelMessage(message))
      return std::nullopt;
    return Midi{message};
  }
  if (name == "SKPFUI")
  {
    const auto alt = ReadBool(Field(root, "A"));
    const auto ctrl = ReadBool(Field(root, "C"));
    const auto shift = ReadBool(Field(root, "S"));
    const json* utf8 = Field(root, "utf8");
    const auto keyCode = ReadInt32(Field(root, "keyCode"));
    const auto isUp = ReadBool(Field(root, "isUp"));
    // Every field is required, even an empty "utf8" string being accepted as long as it is there.
    if (!alt || !ctrl || !shift || utf8 == nullptr || !utf8->is_string() || !keyCode || !isUp)
      return std::nullopt;
    Key key;
    key.keyPress.virtualKey = MapKeyCode(*keyCode);
    const std::string& text = utf8->get_ref<const std::string&>();
    // Four bytes hold any single UTF-8 character; the cap keeps longer text from running over the
    // terminator's place at index 4.
    std::memcpy(key.keyPress.utf8, text.data(), std::min<size_t>(text.size(), 4));
    key.keyPress.utf8[4] = '\0';
    key.keyPress.shift = *shift;
    key.keyPress.ctrl = *ctrl;
    key.keyPress.alt = *alt;
    key.isUp = *isUp;
    return key;
  }
  return std::nullopt;
}
} // namespace

std::optional<Message> DecodePageMessage(std::string_view jsonText)
{
  // The false turns exceptions off: malformed text comes back as a discarded value, which the next
  // test catches. Arrays and bare values parse well but are refused there too.
  const json root = json::parse(jsonText, nullptr, false);
  if (root.is_discarded() || !root.is_object())
    return std::nullopt;
  return DecodeObject(root);
}
} // namespace page
