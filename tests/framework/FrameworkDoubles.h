/*
 * Provides recording subclasses of the plug-in and processor bases, and a ready configuration, so
 * that tests can drive the framework without a browser or a host. A test calls into the object,
 * the overridden hooks append what reaches them to public vectors, and the test reads those
 * afterwards. Host and parameter notifications share one list of strings, which keeps their order
 * relative to each other visible.
 */
#pragma once
// Small test doubles over the framework bases: a plug-in that records what
// it would send to the page (its WebView operations capture the scripts) and
// what the delegate hands on to the host and to the plug-in.

#include "framework/PluginApiBase.h"
#include "framework/PluginProcessor.h"

#include <string>
#include <vector>

// The editor limits are a third and three times the default size: 1450 by 750 gives 483 by 250 and
// 4350 by 2250.
inline PluginConfig TestConfig(int32_t paramCount = 0, int32_t presetCount = 1)
{
  PluginConfig config;
  config.paramCount = paramCount;
  config.presetCount = presetCount;
  config.channelIoSpec = "0-2";
  config.pluginName = "TestPlugin";
  config.productName = "TestProduct";
  config.vendorName = "TestVendor";
  config.packedVersion = 0x00010400;
  config.uniqueId = FourCharCode("Lnx1");
  config.vendorId = FourCharCode("Lnxs");
  config.acceptsMidiInput = true;
  config.producesMidiOutput = true;
  config.pluginKind = PluginKind::Instrument;
  config.hasEditor = true;
  config.editorWidth = 1450;
  config.editorHeight = 750;
  config.minEditorWidth = 483;
  config.maxEditorWidth = 4350;
  config.minEditorHeight = 250;
  config.maxEditorHeight = 2250;
  return config;
}

struct TaggedCall
{
  int32_t msgTag = 0;
  int32_t ctrlTag = 0;
  std::vector<uint8_t> data;
};

class RecordingPlugin : public PluginApiBase
{
public:
  explicit RecordingPlugin(const PluginConfig& config = TestConfig()) : PluginApiBase(config) {}

  // The queues' ends a derived processor uses.
  using PluginApiBase::SendMidiToUi;
  using PluginApiBase::SendSysexToUi;
  using PluginApiBase::TakeParamChangeFromApi;
  using PluginApiBase::TakeUiMidi;
  using PluginApiBase::TakeUiSysex;

  // The browser layer: scripts are recorded instead of run.
  void RunScript(const std::string& script, ScriptResult onResult = {}) override { scripts.push_back(script); }
  // Accepts the proposed path unchanged, so no dialog is needed.
  void ChooseDownloadPath(const std::string& proposed, std::string& local) override { local = proposed; }

  // Copies the bytes, so the record does not depend on the caller's buffer. Null data is stored as
  // an empty vector whatever dataSize says, and each message is reported as handled.
  bool ReceiveUiMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize, const void* data) override
  {
    const auto* bytes = static_cast<const uint8_t*>(data);
    tagged.push_back({msgTag, ctrlTag, bytes ? std::vector<uint8_t>(bytes, bytes + dataSize) : std::vector<uint8_t>{}});
    return true;
  }
  // Records first and then lets the base decide, so a key shows up in the list even if the base
  // does not handle it.
  bool HandleKeyDown(const KeyPress& key) override
  {
    keys.push_back({key, false});
    return PluginApiBase::HandleKeyDown(key);
  }
  bool HandleKeyUp(const KeyPress& key) override
  {
    keys.push_back({key, true});
    return PluginApiBase::HandleKeyUp(key);
  }
  // The sample offset is not recorded, so a test cannot check it through the events list.
  void OnParamChange(int32_t paramIdx, ParamSource source, int32_t sampleOffset) override
  {
    events.push_back("change " + std::to_string(paramIdx) + " " + ParamSourceText(source));
  }
  void ReflectParamChange(int32_t paramIdx, ParamSource source) override
  {
    events.push_back("reflect " + std::to_string(paramIdx) + " " + ParamSourceText(source));
  }
  void BeginHostParamEdit(int32_t paramIdx) override { events.push_back("begin " + std::to_string(paramIdx)); }
  void EndHostParamEdit(int32_t paramIdx) override { events.push_back("end " + std::to_string(paramIdx)); }
  // std::to_string writes six decimals, so 0.5 for parameter 3 is recorded as "send 3 0.500000".
  void SendParamToHost(int32_t paramIdx, double normalized) override
  {
    events.push_back("send " + std::to_string(paramIdx) + " " + std::to_string(normalized));
  }
  void InitForHost() override { events.push_back("init for host"); }
  void OnHostKnown() override { events.push_back("host known"); }
  void IdleTick() override { ++idleTicks; }

  struct KeyCall
  {
    KeyPress key;
    bool isUp;
  };

  // In call order. The result callback given to RunScript is dropped, so code that waits for a
  // script's answer gets none.
  std::vector<std::string> scripts;
  std::vector<TaggedCall> tagged;
  std::vector<KeyCall> keys;
  std::vector<std::string> events;
  int idleTicks = 0;
};

// The processor base with the host's queue replaced by a list.
class RecordingProcessor : public PluginProcessor
{
public:
  explicit RecordingProcessor(const char* channelIoSpec, int32_t latency = 0)
      : PluginProcessor(Config(channelIoSpec, latency))
  {
  }

  // A refused message is recorded too, so queued lists the attempts and not just the successes.
  // The whole status byte is compared: refusing 0x90 still lets 0x91 through.
  bool QueueMidiOut(const MidiMessage& message) override
  {
    queued.push_back(message);
    return refuseStatus < 0 || message.status != refuseStatus;
  }

  std::vector<MidiMessage> queued;
  // A negative value refuses nothing.
  int refuseStatus = -1;

private:
  // Static, because it runs to build the base's argument before this object's own members exist.
  static PluginConfig Config(const char* channelIoSpec, int32_t latency)
  {
    PluginConfig config;
    config.channelIoSpec = channelIoSpec;
    config.latencySamples = latency;
    return config;
  }
};
