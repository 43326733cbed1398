#pragma once
// The audio-thread side of the plug-in object: channel and bus layout,
// processing settings, the transport of the current block, and the
// operations through which a block is rendered and MIDI comes and goes.
// Everything here runs on the audio thread except construction.

#include "core/MidiMessage.h"
#include "core/TransportInfo.h"
#include "framework/ChannelIoSpec.h"
#include "framework/MidiSink.h"
#include "framework/PluginConfig.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One channel of the plug-in's input or output side.
struct ChannelState
{
  bool connected = false;
  double** blockPointer = nullptr; // this channel's entry in the block-pointer array
  void* incomingData = nullptr;    // the host buffer bound to this channel, if any
  std::vector<double> scratch;     // BlockSize() doubles
};

class LatencyDelay;

class PluginProcessor : public MidiSink
{
public:
  explicit PluginProcessor(const PluginConfig& config);
  virtual ~PluginProcessor();
  PluginProcessor(const PluginProcessor&) = delete;
  PluginProcessor& operator=(const PluginProcessor&) = delete;

  // Pass-through: input i to output i, the other outputs zeroed.
  virtual void RenderBlock(double** inputs, double** outputs, int32_t frameCount);
  // MIDI thru.
  virtual void HandleMidiInput(const MidiMessage& message);
  virtual void HandleSysexInput(const SysexMessage& sysex) {}
  // Processing set up or switched off.
  virtual void ResetProcessing() {}
  virtual void OnActiveChanged(bool active) {}
  // The binding queues the message for the host.
  bool QueueMidiOut(const MidiMessage& message) override = 0;
  // Offers every message, also after a refusal; true only when all were taken.
  virtual bool QueueMidiOutList(const MidiMessage* messages, int32_t count);
  virtual bool QueueSysexOut(const SysexMessage& sysex) { return false; }
  // Bus name, cut at 32 characters.
  virtual void DescribeBus(int32_t direction, int32_t busIndex, int32_t busCount, std::string& text) const;
  virtual void SetLatencySamples(int32_t samples);
  virtual void SetTailLength(int32_t samples) { tailLength = samples; }

  // The host's processing set-up: the sample rate and the largest block
  // (the scratch buffers are sized for it). Never during processing.
  void SetUpProcessing(double rate, int32_t maxFrames);
  void ResizeBlockBuffers(int32_t frames);
  // Bypassed audio: the inputs to the outputs, delayed by the latency.
  void PassThroughBypassed(double** inputs, double** outputs, int32_t frames);
  int32_t ParseChannelIoSpec(const char* text);
  // Largest bus count of that direction; configIndex gets the last
  // configuration that has it (0 without configurations).
  int32_t MaxBusCount(int32_t direction, int32_t* configIndex = nullptr) const;
  // First configuration with exactly these bus channel counts, or -1.
  int32_t FindIoConfig(const std::vector<int32_t>& inputChannelsPerBus,
                       const std::vector<int32_t>& outputChannelsPerBus) const;
  int32_t MainInputChannelCount() const;

  int32_t InputChannelCount() const { return static_cast<int32_t>(inputChannels.size()); }
  int32_t OutputChannelCount() const { return static_cast<int32_t>(outputChannels.size()); }
  const ChannelState& InputChannel(int32_t index) const { return inputChannels.at(static_cast<size_t>(index)); }
  const ChannelState& OutputChannel(int32_t index) const { return outputChannels.at(static_cast<size_t>(index)); }
  const std::vector<IoConfig>& IoConfigs() const { return ioConfigs; }

  PluginKind Kind() const { return pluginKind; }
  bool AcceptsMidiInput() const { return acceptsMidiInput; }
  bool ProducesMidiOutput() const { return producesMidiOutput; }
  int32_t LatencySamples() const { return latencySamples; }
  int32_t TailLength() const { return tailLength; }
  double SampleRate() const { return sampleRate; }
  int32_t BlockSize() const { return blockSize; }

  // Set on the audio thread by the host's bypass changes, read where the
  // host saves the state (another thread).
  bool Bypassed() const { return bypassed.load(std::memory_order_relaxed); }
  void SetBypassed(bool on) { bypassed.store(on, std::memory_order_relaxed); }

  // The transport of the block about to be rendered: the binding sets it
  // before RenderBlock. Audio thread.
  const TransportInfo& Transport() const { return transport; }
  void SetTransport(const TransportInfo& info) { transport = info; }

protected:
  // The channels and the block-pointer arrays the binding binds the host's
  // buffers to (audio thread).
  std::vector<ChannelState>& InputChannels() { return inputChannels; }
  std::vector<ChannelState>& OutputChannels() { return outputChannels; }
  double** InputPointers() { return inputPointers.data(); }
  double** OutputPointers() { return outputPointers.data(); }

private:
  PluginKind pluginKind = PluginKind::Effect;
  bool acceptsMidiInput = false;
  bool producesMidiOutput = false;
  [[maybe_unused]] bool supportsMpe = false; // kept as the configuration says; no operation reads it
  int32_t latencySamples = 0;
  double sampleRate = 48000.0;
  int32_t blockSize = 0;
  int32_t tailLength = 0;
  std::atomic<bool> bypassed{false}; // lock-free: read by another thread
  std::vector<IoConfig> ioConfigs;
  std::vector<double*> inputPointers;  // one per input channel: what RenderBlock reads
  std::vector<double*> outputPointers; // one per output channel: what RenderBlock writes
  std::vector<ChannelState> inputChannels;
  std::vector<ChannelState> outputChannels;
  std::unique_ptr<LatencyDelay> latencyDelay; // when there are inputs
  TransportInfo transport;
};
