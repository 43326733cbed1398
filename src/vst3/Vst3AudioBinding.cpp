/*
 * Points each channel at the samples it reads or writes for one block, and afterwards hands the
 * results to the host. The connected flags are set first, and BindBus then gives host buffers to
 * connected channels only. A 64-bit channel works directly on the host's memory; a 32-bit one
 * works on its scratch buffer, with input converted while binding and output converted in
 * ReturnOutputs. The channel's incomingData carries the output address between those steps, so
 * ReturnOutputs must follow both BindOutputs and the rendering.
 */
#include "vst3/Vst3AudioBinding.h"

#include <algorithm>

using namespace Steinberg;

void Vst3AudioBinding::PointAtScratch(ChannelState& channel)
{
  *channel.blockPointer = channel.scratch.data();
  // Null tells ReturnOutputs that the channel has no host buffer to fill.
  channel.incomingData = nullptr;
}

void Vst3AudioBinding::DetachAll()
{
  for (auto* channels : {&inputChannels, &outputChannels})
    for (ChannelState& channel : *channels)
      PointAtScratch(channel);
}

void Vst3AudioBinding::ConnectInputs(int32_t first, int32_t end)
{
  for (int32_t c = first; c < end; ++c)
    inputChannels[static_cast<size_t>(c)].connected = true;
}

void Vst3AudioBinding::BindInputs(const Vst::ProcessData& data, const Vst::BusList& declaredInputs,
                                  int32_t sidechainStartChannel, bool& sidechainWasActive)
{
  if (data.numInputs <= 0 || data.inputs == nullptr)
    return;
  for (ChannelState& channel : inputChannels)
    channel.connected = false;
  const auto inputCount = static_cast<int32_t>(inputChannels.size());
  const auto mainChannels = std::min<int32_t>(inputCount, data.inputs[0].numChannels);
  const bool sidechainActive = declaredInputs.size() >= 2 && declaredInputs[1] && declaredInputs[1]->isActive();
  // Runs only on the change from active to inactive; resetting the flag spares later blocks the
  // fill.
  if (declaredInputs.size() >= 2 && !sidechainActive && sidechainWasActive)
  {
    for (auto* channels : {&inputChannels, &outputChannels})
      for (ChannelState& channel : *channels)
        std::fill(channel.scratch.begin(), channel.scratch.end(), 0.0);
    sidechainWasActive = false;
  }
  ConnectInputs(0, mainChannels);
  if (!sidechainActive)
  {
    BindBus(data.inputs[0], true, 0);
    return;
  }

  sidechainWasActive = true;
  const int32_t first = std::max(sidechainStartChannel, 0);
  // With 4 input channels, a start of 2 and a stereo side-chain, channels 2 and 3 are connected;
  // the minimum keeps a wider bus inside the list.
  if (data.numInputs > 1)
    ConnectInputs(first, std::min<int32_t>(inputCount, first + data.inputs[1].numChannels));
  BindBus(data.inputs[0], true, 0);
  if (data.numInputs > 1)
    BindBus(data.inputs[1], true, first);
}

void Vst3AudioBinding::BindOutputs(const Vst::ProcessData& data, const Vst::BusList& declaredOutputs)
{
  if (data.outputs == nullptr)
    return;
  const auto outputCount = static_cast<int32_t>(outputChannels.size());
  int32_t c = 0;
  for (int32 i = 0; i < data.numOutputs; ++i)
  {
    const Vst::AudioBusBuffers& bus = data.outputs[i];
    const int32_t n = std::max<int32_t>(bus.numChannels, 0);
    const bool active = i < static_cast<int32>(declaredOutputs.size()) && declaredOutputs[static_cast<size_t>(i)] &&
                        declaredOutputs[static_cast<size_t>(i)]->isActive();
    // Each pass resets all channels from c on, and the next bus overwrites its own part. With 4
    // channels and two active stereo buses, the first pass connects 0 and 1 and disconnects 2 and
    // 3, which the second connects. Channels beyond the last bus stay disconnected.
    for (int32_t k = c; k < outputCount; ++k)
    {
      ChannelState& channel = outputChannels[static_cast<size_t>(k)];
      channel.connected = k < c + n ? active : false;
      PointAtScratch(channel);
    }
    BindBus(bus, false, c);
    c += n;
  }
}

void Vst3AudioBinding::BindBus(const Vst::AudioBusBuffers& bus, bool input, int32_t firstChannel)
{
  auto& channels = input ? inputChannels : outputChannels;
  const auto total = static_cast<int32_t>(channels.size());
  const int32_t end = std::min(total, firstChannel + std::max<int32_t>(bus.numChannels, 0));
  int32_t hostChannel = 0;
  for (int32_t c = std::max(firstChannel, 0); c < end; ++c)
  {
    ChannelState& channel = channels[static_cast<size_t>(c)];
    if (!channel.connected)
      continue;
    // Counts connected channels only, so a skipped channel uses up no host buffer.
    const int32_t h = hostChannel++;
    if (h >= bus.numChannels)
      break;
    if (use64)
    {
      double* buffer = bus.channelBuffers64 ? bus.channelBuffers64[h] : nullptr;
      if (buffer == nullptr)
      {
        PointAtScratch(channel);
        continue;
      }
      *channel.blockPointer = buffer;
      channel.incomingData = buffer;
      continue;
    }
    float* buffer = bus.channelBuffers32 ? bus.channelBuffers32[h] : nullptr;
    PointAtScratch(channel);
    if (buffer == nullptr)
      continue;
    if (input)
    {
      double* scratch = channel.scratch.data();
      for (int32_t s = 0; s < frames; ++s)
        scratch[s] = buffer[s];
    }
    else
    {
      channel.incomingData = buffer; // converted back after rendering
    }
  }
}

void Vst3AudioBinding::ReturnOutputs(int32_t hostFrames)
{
  for (ChannelState& channel : outputChannels)
  {
    if (!channel.connected || channel.incomingData == nullptr)
      continue;
    if (use64)
    {
      auto* out = static_cast<double*>(channel.incomingData);
      // Needs hostFrames to be at least frames. With 512 rendered of 600, samples 512 to 599
      // become zero; the first 512 are already in place.
      std::fill(out + frames, out + hostFrames, 0.0);
      continue;
    }
    auto* out = static_cast<float*>(channel.incomingData);
    const double* scratch = channel.scratch.data();
    for (int32_t s = 0; s < frames; ++s)
      out[s] = static_cast<float>(scratch[s]);
    std::fill(out + frames, out + hostFrames, 0.0f);
  }
}
