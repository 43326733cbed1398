/*
 * Keeps the plug-in's identity and preset slots, and saves parameters as bare values in index
 * order. Nothing in the block names a parameter, so changing their order or number changes what an
 * older state means.
 */
#include "framework/PluginBase.h"

#include <cstdio>

namespace
{
std::string TextOf(const char* text)
{
  // Building a std::string from a null pointer is undefined, hence the test.
  return text ? std::string(text) : std::string();
}
} // namespace

PluginBase::PluginBase(const PluginConfig& config)
    : WebViewEditorDelegate(config.paramCount), reservedFlag(config.reservedFlag),
      pluginName(TextOf(config.pluginName)), productName(TextOf(config.productName)),
      vendorName(TextOf(config.vendorName)), uniqueId(config.uniqueId), vendorId(config.vendorId),
      packedVersion(config.packedVersion), reservedText1(TextOf(config.reservedText1)),
      reservedText2(TextOf(config.reservedText2)), hasEditor(config.hasEditor),
      hostCanResizeEditor(config.hostCanResizeEditor)
{
  // A negative count would turn into an enormous size_t, so it counts as 0.
  presets.resize(static_cast<size_t>(config.presetCount > 0 ? config.presetCount : 0));
  for (PresetSlot& slot : presets)
    std::snprintf(slot.name, sizeof slot.name, "%s", "empty");
}

PluginBase::~PluginBase() = default;

void PluginBase::RecordHost(std::string_view name, int32_t id)
{
  hostName = std::string(name.substr(0, 255));
  hostId = id;
  hostVersion = 0;
}

bool PluginBase::SerializeParams(StateChunk& chunk) const
{
  for (int32_t i = 0; i < ParamCount(); ++i)
  {
    if (chunk.AppendDouble(GetParam(i)->GetValue()) <= 0)
      return false; // the buffer failed to grow
  }
  return true;
}

int32_t PluginBase::UnserializeParams(const StateChunk& chunk, int32_t startPos)
{
  int32_t position = startPos;
  for (int32_t i = 0; i < ParamCount() && position >= 0; ++i)
  {
    double value = 0.0;
    position = chunk.ReadDouble(position, value);
    if (position < 0)
      break; // values read before the shortfall stay applied
    GetParam(i)->SetValue(value);
  }
  // Runs after a short read too, since some values may have changed: with three parameters and 20
  // bytes from position 0, two are applied and the result is -1.
  NotifyAllParamsChanged(ParamSource::Preset);
  return position;
}

void PluginBase::FillFirstEmptyPreset()
{
  for (PresetSlot& slot : presets)
  {
    if (slot.initialised)
      continue;
    slot.initialised = true;
    std::snprintf(slot.name, sizeof slot.name, "%s", "Default");
    // WriteState is virtual, so the slot holds a derived class's own format if it has one. One
    // slot is filled per call.
    WriteState(slot.state);
    return;
  }
}
