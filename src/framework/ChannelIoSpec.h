#pragma once
// The channel I/O layout text: configurations separated by spaces, each an
// input side and an output side joined by "-", each side bus channel counts
// joined by "."; "*" stands for any number of channels. "0-2" is one
// configuration with no input bus and one stereo output bus.

#include <cstdint>
#include <string_view>
#include <vector>

enum BusDirection : int32_t
{
  kBusInput = 0,
  kBusOutput = 1,
};

struct BusSpec
{
  static constexpr int32_t kAnyChannels = -64; // written "*"
  int32_t direction = kBusInput;
  int32_t channelCount = 0;
};

struct IoConfig
{
  std::vector<BusSpec> inputs;
  std::vector<BusSpec> outputs;
};

struct ChannelIoLayout
{
  std::vector<IoConfig> configs;
  // Running maxima over all configurations (each at least 0).
  int32_t maxInputChannels = 0;
  int32_t maxOutputChannels = 0;
  int32_t maxInputBuses = 0;
  int32_t maxOutputBuses = 0;
};

ChannelIoLayout ParseChannelIoSpec(std::string_view text);
