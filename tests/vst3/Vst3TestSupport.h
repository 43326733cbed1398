#pragma once
// Small host-side doubles for driving the binding through its VST3
// interfaces: a plug-in with the shipped configuration that records what
// reaches its framework operations, a byte stream, a component handler, a
// named host and a plug frame.

#include "vst3/Vst3Plugin.h" // first: it must precede the other SDK headers

#include "platform/sim/Simulation.h"
#include "plugin/LyranexusVST.h"
#include "vst3/Vst3Ids.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The SDK's interfaces have no virtual destructor by design: objects are
// released through their reference count, never deleted through an interface.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace vst3test
{

using namespace Steinberg;

// The shipped plug-in's configuration.
inline PluginConfig ShippedConfig()
{
  return LyranexusVST::Configuration();
}

// A plug-in over the binding that records what the binding hands to the
// framework operations, and renders a scripted list of MIDI messages.
class RecordingPlugin : public Vst3Plugin
{
public:
  explicit RecordingPlugin(const PluginConfig& config = ShippedConfig()) : Vst3Plugin(config)
  {
    FillFirstEmptyPreset();
  }

  void RenderBlock(double** inputs, double** outputs, int32_t frameCount) override
  {
    ++renderCalls;
    lastFrameCount = frameCount;
    for (int32_t c = 0; c < OutputChannelCount(); ++c)
      for (int32_t s = 0; s < frameCount; ++s)
        outputs[c][s] = renderValue;
    for (const MidiMessage& message : toRender)
      QueueMidiOut(message);
    toRender.clear(); // never grows here: cleared, not freed
  }
  void HandleMidiInput(const MidiMessage& message) override
  {
    if (midiIn.size() < midiIn.capacity())
      midiIn.push_back(message);
    if (midiThru)
      QueueMidiOut(message);
  }
  void ResetProcessing() override { ++resets; }
  // What the idle tick hands to the page.
  void PushMidiMessage(const MidiMessage& message) override { toPage.push_back(message); }

  bool WriteState(StateChunk& chunk) override
  {
    if (failWrite)
      return false;
    chunk.AppendInt32(stateValue);
    chunk.AppendString(stateText);
    return true;
  }
  int32_t ReadState(const StateChunk& chunk, int32_t startPos) override
  {
    int32_t value = 0;
    int32_t pos = chunk.ReadInt32(startPos, value);
    int32_t length = 0;
    pos = chunk.ReadInt32(pos, length);
    if (pos < 0 || length < 0 || length > chunk.Size())
      return -1;
    std::string text(static_cast<size_t>(length), '\0');
    pos = chunk.ReadBytes(pos, length, text.data());
    if (pos < 0)
      return -1;
    stateValue = value;
    stateText = text;
    ++stateReads;
    return pos;
  }

  platform::WindowHandle AttachEditor(platform::WindowHandle parent) override
  {
    attachedParent = parent;
    ++attaches;
    return nullptr;
  }
  void DetachEditor() override { ++detaches; }
  void ApplyHostSize(int32_t width, int32_t height) override { hostSizes.push_back({width, height}); }
  bool HandleKeyDown(const KeyPress& press) override
  {
    keysDown.push_back(press);
    return keyHandled;
  }
  bool HandleKeyUp(const KeyPress& press) override
  {
    keysUp.push_back(press);
    return keyHandled;
  }
  void OnStateRestored() override { ++stateRestoredCalls; }
  void PushParamValue(int32_t paramIdx, double value, bool isNormalized) override
  {
    pushedParams.push_back({paramIdx, value});
  }
  void OnHostKnown() override { ++hostKnownCalls; }
  void ChooseDownloadPath(const std::string&, std::string& localPath) override { localPath.clear(); }

  // Inspection of what the binding keeps.
  using Vst3Plugin::CurrentView;
  using Vst3ProcessorBase::QueuedMidiCount;

  std::vector<MidiMessage> toRender;
  std::vector<MidiMessage> midiIn;
  std::vector<MidiMessage> toPage;
  bool midiThru = false;
  double renderValue = 0.25;
  int renderCalls = 0;
  int32_t lastFrameCount = -1;
  int resets = 0;
  bool failWrite = false;
  int32_t stateValue = 7;
  std::string stateText = "state";
  int stateReads = 0;
  platform::WindowHandle attachedParent = nullptr;
  int attaches = 0;
  int detaches = 0;
  std::vector<std::pair<int32_t, int32_t>> hostSizes;
  std::vector<KeyPress> keysDown;
  std::vector<KeyPress> keysUp;
  bool keyHandled = true;
  int stateRestoredCalls = 0;
  std::vector<std::pair<int32_t, double>> pushedParams;
  int hostKnownCalls = 0;
};

// A byte stream over a vector. `failingReads` makes every read report a
// failure while still delivering its bytes (as WaveLab's streams do at the end).
// `seekAnywhere` accepts a seek before the start (and lands on 0), as some
// hosts' streams do. `failWriteNumber` makes that write (1 = the first) fail
// having written nothing; `shortWriteNumber` makes it report success but take
// one byte less than asked.
class TestStream : public IBStream
{
public:
  TestStream() = default;
  explicit TestStream(std::vector<uint8_t> content) : bytes(std::move(content)) {}
  virtual ~TestStream() = default;

  tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
  {
    ++reads;
    int32 n = 0;
    if (numBytes > 0 && position >= 0 && position < static_cast<int64>(bytes.size()))
      n = static_cast<int32>(std::min<int64>(numBytes, static_cast<int64>(bytes.size()) - position));
    if (n > 0)
      std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
    position += n;
    if (numBytesRead)
      *numBytesRead = n;
    return failingReads ? kResultFalse : kResultOk;
  }
  tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
  {
    ++writes;
    const auto* data = static_cast<const uint8_t*>(buffer);
    if (numBytesWritten)
      *numBytesWritten = 0;
    if (position < 0 || writes == failWriteNumber)
      return kResultFalse;
    if (writes == shortWriteNumber && numBytes > 0)
      --numBytes;
    if (static_cast<int64>(bytes.size()) < position + numBytes)
      bytes.resize(static_cast<size_t>(position + numBytes));
    std::memcpy(bytes.data() + position, data, static_cast<size_t>(numBytes));
    position += numBytes;
    if (numBytesWritten)
      *numBytesWritten = numBytes;
    return kResultOk;
  }
  tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
  {
    int64 target = pos;
    if (mode == kIBSeekCur)
      target += position;
    else if (mode == kIBSeekEnd)
      target += static_cast<int64>(bytes.size());
    if (target < 0 && !seekAnywhere)
      return kResultFalse; // refuses, stays where it is
    target = std::max<int64>(target, 0);
    position = target;
    if (result)
      *result = position;
    return kResultOk;
  }
  tresult PLUGIN_API tell(int64* pos) override
  {
    if (pos)
      *pos = position;
    return kResultOk;
  }
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override
  {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

  std::vector<uint8_t> bytes;
  int64 position = 0;
  bool failingReads = false;
  bool seekAnywhere = false;
  int failWriteNumber = 0;
  int shortWriteNumber = 0;
  int reads = 0;
  int writes = 0;
};

// A host application that reports a given name.
class NamedHost : public Vst::HostApplication
{
public:
  explicit NamedHost(std::string hostName) : name(std::move(hostName)) {}
  tresult PLUGIN_API getName(Vst::String128 out) override
  {
    std::fill(out, out + 128, 0);
    for (size_t i = 0; i < name.size() && i < 127; ++i)
      out[i] = static_cast<Vst::TChar>(static_cast<unsigned char>(name[i]));
    return kResultOk;
  }
  std::string name;
};

// Records what the plug-in tells the host.
class HandlerSpy : public Vst::IComponentHandler, public Vst::IComponentHandler2
{
public:
  virtual ~HandlerSpy() = default;
  tresult PLUGIN_API beginEdit(Vst::ParamID id) override
  {
    calls.push_back("begin " + std::to_string(id));
    return kResultOk;
  }
  tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override
  {
    calls.push_back("perform " + std::to_string(id) + " " + std::to_string(value));
    return kResultOk;
  }
  tresult PLUGIN_API endEdit(Vst::ParamID id) override
  {
    calls.push_back("end " + std::to_string(id));
    return kResultOk;
  }
  tresult PLUGIN_API restartComponent(int32 flags) override
  {
    calls.push_back("restart " + std::to_string(flags));
    return kResultOk;
  }
  tresult PLUGIN_API setDirty(TBool) override { return kResultOk; }
  tresult PLUGIN_API requestOpenEditor(FIDString) override { return kResultOk; }
  tresult PLUGIN_API startGroupEdit() override
  {
    calls.push_back("startGroup");
    return kResultOk;
  }
  tresult PLUGIN_API finishGroupEdit() override
  {
    calls.push_back("finishGroup");
    return kResultOk;
  }
  tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override
  {
    QUERY_INTERFACE(queried, obj, Vst::IComponentHandler::iid, Vst::IComponentHandler)
    QUERY_INTERFACE(queried, obj, Vst::IComponentHandler2::iid, Vst::IComponentHandler2)
    QUERY_INTERFACE(queried, obj, FUnknown::iid, Vst::IComponentHandler)
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

  std::vector<std::string> calls;
};

// A host frame that records resize requests.
class FrameSpy : public IPlugFrame
{
public:
  virtual ~FrameSpy() = default;
  tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override
  {
    resized.push_back({view, *newSize});
    return kResultOk;
  }
  tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override
  {
    QUERY_INTERFACE(queried, obj, IPlugFrame::iid, IPlugFrame)
    QUERY_INTERFACE(queried, obj, FUnknown::iid, IPlugFrame)
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

  std::vector<std::pair<IPlugView*, ViewRect>> resized;
};

// A host's process call: stereo 32-bit output, a process context, eight
// notes and two controller parameter changes per block, all made up front so
// that filling a block needs no memory.
struct ProcessBlock
{
  ProcessBlock()
  {
    for (auto& buffer : buffers)
      buffer.assign(512, 0.0f);
    pointers[0] = buffers[0].data();
    pointers[1] = buffers[1].data();
    output.numChannels = 2;
    output.channelBuffers32 = pointers;
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kProjectTimeMusicValid;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = 512;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputEvents = &inputEvents;
    data.outputEvents = &outputEvents;
    data.inputParameterChanges = &changes;
    data.processContext = &context;
    // Warm the parameter queues so that filling them later needs no memory.
    int32 index = 0;
    for (Vst::ParamID id : {Vst::ParamID{65545}, Vst::ParamID{65667}, Vst::ParamID{65536}})
      changes.addParameterData(id, index)->addPoint(0, 0.0, index);
    changes.clearQueue();
  }

  // Fills the block's input (outside the measured section).
  void Prepare(int block)
  {
    inputEvents.clear();
    outputEvents.clear();
    changes.clearQueue();
    for (int n = 0; n < 8; ++n)
    {
      Vst::Event event{};
      event.type = n % 2 == 0 ? Vst::Event::kNoteOnEvent : Vst::Event::kNoteOffEvent;
      event.sampleOffset = n * 60;
      event.noteOn.pitch = static_cast<int16>(48 + n / 2 + block % 12);
      event.noteOn.velocity = 0.8f;
      inputEvents.addEvent(event);
    }
    int32 index = 0;
    changes.addParameterData(65545, index)->addPoint(100, (block % 10) / 10.0, index);
    changes.addParameterData(65667, index)->addPoint(200, 0.25, index);
    context.projectTimeSamples = static_cast<int64>(block) * 512;
    context.projectTimeMusic = block * 512.0 / 24000.0;
  }

  std::vector<float> buffers[2];
  float* pointers[2] = {};
  Vst::AudioBusBuffers output{};
  Vst::ProcessContext context{};
  Vst::EventList inputEvents{64};
  Vst::EventList outputEvents{16384};
  Vst::ParameterChanges changes{8};
  Vst::ProcessData data{};
};

// Processing set up as a host does before the first block.
inline void SetUpProcessing(Vst3Plugin& plugin)
{
  Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 48000.0};
  ASSERT_EQ(plugin.setupProcessing(setup), kResultOk);
  plugin.activateBus(Vst::kAudio, Vst::kOutput, 0, true);
  plugin.setActive(true);
  plugin.setProcessing(true);
}

// The shipped plug-in on the simulated platform, initialised by a host and
// set up for processing; terminated and released at the end.
struct ShippedPlugin
{
  ShippedPlugin() : plugin(new LyranexusVST())
  {
    EXPECT_EQ(plugin->initialize(&hostApp), kResultOk);
    SetUpProcessing(*plugin);
  }
  ~ShippedPlugin()
  {
    plugin->terminate();
    plugin->release();
  }
  ShippedPlugin(const ShippedPlugin&) = delete;
  ShippedPlugin& operator=(const ShippedPlugin&) = delete;

  platform::sim::Simulation sim;
  NamedHost hostApp{"Example Host"};
  LyranexusVST* plugin;
};

// Owns a plug-in for one test: the simulated platform, the host context and
// the reference the factory would hand out.
class PluginTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    plugin = new RecordingPlugin(Config());
    ASSERT_EQ(plugin->initialize(&host), kResultOk);
  }
  void TearDown() override
  {
    if (plugin)
    {
      plugin->terminate();
      plugin->release();
    }
  }
  virtual PluginConfig Config() { return ShippedConfig(); }

  platform::sim::Simulation sim;
  NamedHost host{"Example Host"};
  RecordingPlugin* plugin = nullptr;
};

} // namespace vst3test
