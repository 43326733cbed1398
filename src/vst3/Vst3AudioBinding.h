#pragma once
// The host's audio buffers bound to the plug-in's channels for one block:
// the main input, the side-chain input while its bus is active, the
// outputs, and the rendered samples taken back to the host. 32-bit buffers
// go through each channel's scratch buffer; 64-bit ones are used in place.
// Audio thread: no allocation, no lock.

#include "framework/PluginProcessor.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/vst/vstbus.h"

#include <cstdint>
#include <vector>

class Vst3AudioBinding
{
public:
  // For a block of `blockFrames` (at most the scratch buffers' length) of the
  // set-up sample size.
  Vst3AudioBinding(std::vector<ChannelState>& inputs, std::vector<ChannelState>& outputs, int32_t blockFrames,
                   bool sample64)
      : inputChannels(inputs), outputChannels(outputs), frames(blockFrames), use64(sample64)
  {
  }

  // Nothing may keep pointing at a host buffer of an earlier block.
  void DetachAll();

  // The main input, and the side-chain's channels from
  // `sidechainStartChannel` on while `declaredInputs[1]` is active. When the
  // side-chain goes inactive every scratch buffer is cleared once, so that no
  // side-chain audio lingers; `sidechainWasActive` keeps that across blocks.
  void BindInputs(const Steinberg::Vst::ProcessData& data, const Steinberg::Vst::BusList& declaredInputs,
                  int32_t sidechainStartChannel, bool& sidechainWasActive);

  // Each output bus onto the next channels, connected while its bus is active.
  void BindOutputs(const Steinberg::Vst::ProcessData& data, const Steinberg::Vst::BusList& declaredOutputs);

  // Back to the host's buffers; samples beyond the rendered frames (a block
  // longer than announced) are silence.
  void ReturnOutputs(int32_t hostFrames);

  // The channel renders into its own scratch buffer, bound to no host buffer.
  static void PointAtScratch(ChannelState& channel);

private:
  void ConnectInputs(int32_t first, int32_t end);
  void BindBus(const Steinberg::Vst::AudioBusBuffers& bus, bool input, int32_t firstChannel);

  std::vector<ChannelState>& inputChannels;
  std::vector<ChannelState>& outputChannels;
  const int32_t frames;
  const bool use64;
};
