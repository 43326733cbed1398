#pragma once
// Identity, host identity, preset slots and the two state operations through
// which the host saves and restores the plug-in. The default state is the
// parameter block: every parameter's real value as a little-endian double.

#include "bridge/WebViewEditorDelegate.h"
#include "core/StateChunk.h"
#include "framework/PluginConfig.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PresetSlot
{
  static constexpr int kNameSize = 256;
  bool initialised = false;
  char name[kNameSize] = {};
  StateChunk state;
};

class PluginBase : public WebViewEditorDelegate
{
public:
  explicit PluginBase(const PluginConfig& config);
  ~PluginBase() override;

  // slot 36..42
  virtual void ReportParamInfoChanged() {}
  virtual bool WriteState(StateChunk& chunk) { return SerializeParams(chunk); }
  virtual int32_t ReadState(const StateChunk& chunk, int32_t startPos) { return UnserializeParams(chunk, startPos); }
  virtual bool ReservedHook39() { return true; }
  virtual int32_t ReservedHook40(const StateChunk& chunk, int32_t startPos) { return startPos; }
  virtual void ReservedHook41() {}
  virtual void OnPresetChanged() {}

  bool SerializeParams(StateChunk& chunk) const;
  // Next position, -1 when the chunk ends inside a value, startPos when
  // startPos is negative or there are no parameters. Always notifies Preset.
  int32_t UnserializeParams(const StateChunk& chunk, int32_t startPos);
  // Turns the first empty slot into "Default" holding the current state.
  void FillFirstEmptyPreset();

  // The host as identified (a HostId value, -1 until identified): the
  // binding works around the habits of some hosts.
  int32_t IdentifiedHost() const { return hostId; }
  bool HasEditor() const { return hasEditor; }
  bool HostCanResizeEditor() const { return hostCanResizeEditor; }
  const std::vector<PresetSlot>& Presets() const { return presets; }

protected:
  // The first host to make itself known (PluginApiBase::SetHost).
  void RecordHost(std::string_view name, int32_t id);

  // One unit per group, in the order the binding meets them.
  std::vector<std::string> paramGroups;

private:
  int32_t currentPresetIndex = 0;
  bool reservedFlag = false;
  std::string pluginName;
  std::string productName;
  std::string vendorName;
  int32_t uniqueId = 0;
  int32_t vendorId = 0;
  int32_t packedVersion = 0;
  int32_t hostVersion = 0;
  int32_t hostId = -1; // -1 until identified
  std::string hostName;
  std::string reservedText1;
  std::string reservedText2;
  bool hasEditor = false;
  bool hostCanResizeEditor = false;
  std::vector<PresetSlot> presets;
};
