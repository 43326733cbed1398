/*
 * Turns a channel layout text into bus configurations and per-channel buffers, and supplies the
 * default audio, MIDI and bus-naming behaviour of a plug-in. Parsing runs during construction and
 * sizes two parallel pairs of arrays, channel states and block pointers, which the later methods
 * index together. The processing set-up then gives each channel a scratch buffer and points its
 * block pointer there. Rendering and bypass work on the pointer arrays they are handed, while the
 * bus queries read only the parsed configurations.
 */
#include "framework/PluginProcessor.h"

#include "framework/LatencyDelay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

PluginProcessor::PluginProcessor(const PluginConfig& config)
    : pluginKind(config.pluginKind), acceptsMidiInput(config.acceptsMidiInput),
      producesMidiOutput(config.producesMidiOutput), supportsMpe(config.supportsMpe),
      latencySamples(config.latencySamples)
{
  // Parsing comes first because the delay below takes its channel count from the arrays this
  // fills.
  ParseChannelIoSpec(config.channelIoSpec);
  if (InputChannelCount() > 0)
    latencyDelay = std::make_unique<LatencyDelay>(InputChannelCount(), latencySamples);
}

PluginProcessor::~PluginProcessor() = default;

int32_t PluginProcessor::ParseChannelIoSpec(const char* text)
{
  // A null text is parsed as an empty one. The leading :: selects the free function; without it
  // the name would find this member.
  ChannelIoLayout layout = ::ParseChannelIoSpec(text ? text : "");
  ioConfigs = std::move(layout.configs);

  inputPointers.assign(static_cast<size_t>(layout.maxInputChannels), nullptr);
  outputPointers.assign(static_cast<size_t>(layout.maxOutputChannels), nullptr);
  inputChannels.clear();
  outputChannels.clear();
  inputChannels.resize(inputPointers.size());
  outputChannels.resize(outputPointers.size());
  // Each channel keeps the address of its entry in the pointer array, so that array must not be
  // resized afterwards without setting these links again.
  for (size_t i = 0; i < inputChannels.size(); ++i)
    inputChannels[i].blockPointer = &inputPointers[i];
  for (size_t i = 0; i < outputChannels.size(); ++i)
    outputChannels[i].blockPointer = &outputPointers[i];
  return static_cast<int32_t>(ioConfigs.size());
}

void PluginProcessor::RenderBlock(double** inputs, double** outputs, int32_t frameCount)
{
  if (outputs == nullptr || frameCount <= 0)
    return;
  const int32_t copied = std::min(InputChannelCount(), OutputChannelCount());
  for (int32_t i = 0; i < OutputChannelCount(); ++i)
  {
    double* out = outputs[i];
    if (out == nullptr)
      continue;
    // With one input and two outputs, copied is 1: output 0 gets the input and output 1 is filled
    // with silence.
    const double* in = (i < copied && inputs != nullptr) ? inputs[i] : nullptr;
    if (in != nullptr)
    {
      // Input and output may be the same buffer, which then already holds the result; memmove also
      // copes with a partial overlap.
      if (in != out)
        std::memmove(out, in, sizeof(double) * static_cast<size_t>(frameCount));
    }
    else
    {
      std::fill(out, out + frameCount, 0.0);
    }
  }
}

void PluginProcessor::HandleMidiInput(const MidiMessage& message)
{
  QueueMidiOut(message);
}

bool PluginProcessor::QueueMidiOutList(const MidiMessage* messages, int32_t count)
{
  bool all = true;
  // The call stands left of && so that an earlier refusal cannot short-circuit it. An empty list
  // gives true.
  for (int32_t i = 0; i < count; ++i)
    all = QueueMidiOut(messages[i]) && all;
  return all;
}

void PluginProcessor::DescribeBus(int32_t direction, int32_t busIndex, int32_t busCount, std::string& text) const
{
  // Room for 32 characters and the terminating NUL; snprintf cuts what exceeds it. Numbers start
  // at 0, so the last of three input buses is "Input 2".
  char name[33];
  if (direction == kBusInput)
  {
    if (busCount == 1)
      std::snprintf(name, sizeof name, "Input");
    else if (busCount == 2)
      std::snprintf(name, sizeof name, "%s", busIndex == 0 ? "Main" : "Aux");
    else
      std::snprintf(name, sizeof name, "Input %i", busIndex);
  }
  else
  {
    if (busCount == 1)
      std::snprintf(name, sizeof name, "Output");
    else
      std::snprintf(name, sizeof name, "Output %i", busIndex);
  }
  text = name;
}

void PluginProcessor::SetLatencySamples(int32_t samples)
{
  latencySamples = samples;
  if (latencyDelay)
    latencyDelay->SetLength(samples);
}

void PluginProcessor::SetUpProcessing(double rate, int32_t maxFrames)
{
  sampleRate = rate;
  ResizeBlockBuffers(maxFrames);
}

void PluginProcessor::ResizeBlockBuffers(int32_t frames)
{
  frames = std::max(frames, 0);
  // An unchanged size keeps the buffers, their contents and the current block pointers.
  if (frames == blockSize)
    return;
  for (auto* channels : {&inputChannels, &outputChannels})
  {
    for (ChannelState& channel : *channels)
    {
      channel.scratch.assign(static_cast<size_t>(frames), 0.0);
      // The old scratch is gone: the binding binds every channel again per block.
      *channel.blockPointer = channel.scratch.data();
    }
  }
  blockSize = frames;
}

void PluginProcessor::PassThroughBypassed(double** inputs, double** outputs, int32_t frames)
{
  if (frames <= 0 || outputs == nullptr)
    return;
  const int32_t ins = inputs != nullptr ? InputChannelCount() : 0;
  const int32_t outs = OutputChannelCount();
  // Returning from this branch matters: the plain copy below would overwrite the delayed output.
  // Without latency, or without a delay line, that copy is the whole bypass.
  if (latencySamples > 0 && latencyDelay && latencyDelay->Length() > 0)
  {
    latencyDelay->Process(inputs, outputs, std::min(ins, outs), frames);
    return;
  }
  for (int32_t j = 0; j < outs; ++j)
  {
    double* out = outputs[j];
    if (out == nullptr)
      continue;
    const double* in = j < ins ? inputs[j] : nullptr;
    if (in != nullptr)
    {
      if (in != out)
        std::memmove(out, in, sizeof(double) * static_cast<size_t>(frames));
    }
    else
    {
      std::fill(out, out + frames, 0.0);
    }
  }
}

int32_t PluginProcessor::MaxBusCount(int32_t direction, int32_t* configIndex) const
{
  int32_t most = 0;
  int32_t index = 0;
  for (size_t i = 0; i < ioConfigs.size(); ++i)
  {
    const auto& buses = direction == kBusInput ? ioConfigs[i].inputs : ioConfigs[i].outputs;
    const auto count = static_cast<int32_t>(buses.size());
    // Bus counts of 1, 2 and 2 give most 2 and index 2.
    if (count >= most) // ties go to the later configuration
    {
      most = count;
      index = static_cast<int32_t>(i);
    }
  }
  if (configIndex)
    *configIndex = index;
  return most;
}

int32_t PluginProcessor::FindIoConfig(const std::vector<int32_t>& inputChannelsPerBus,
                                      const std::vector<int32_t>& outputChannelsPerBus) const
{
  auto matches = [](const std::vector<BusSpec>& buses, const std::vector<int32_t>& counts) {
    // The sizes are compared first because std::equal takes no end for counts and would read past
    // a shorter list.
    return buses.size() == counts.size() &&
           std::equal(buses.begin(), buses.end(), counts.begin(),
                      [](const BusSpec& bus, int32_t count) { return bus.channelCount == count; });
  };
  for (size_t i = 0; i < ioConfigs.size(); ++i)
  {
    if (matches(ioConfigs[i].inputs, inputChannelsPerBus) && matches(ioConfigs[i].outputs, outputChannelsPerBus))
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t PluginProcessor::MainInputChannelCount() const
{
  if (ioConfigs.empty())
    return 0;
  // A wildcard on any input bus of the first configuration gives -1. Otherwise the widest first
  // input bus of all configurations counts: widths 1 and 2 give 2, and no input buses at all give
  // 0.
  for (const BusSpec& bus : ioConfigs.front().inputs)
  {
    if (bus.channelCount == BusSpec::kAnyChannels)
      return -1;
  }
  int32_t most = 0;
  for (const IoConfig& config : ioConfigs)
  {
    if (!config.inputs.empty())
      most = std::max(most, config.inputs.front().channelCount);
  }
  return most;
}
