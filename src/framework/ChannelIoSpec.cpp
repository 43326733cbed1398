#include "framework/ChannelIoSpec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
std::vector<std::string_view> Split(std::string_view text, char separator)
{
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true)
  {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos)
      return parts;
    start = at + 1;
  }
}

// "*" is any number of channels; other text reads as a decimal integer, 0
// when it is not a number.
int32_t ReadCount(std::string_view text)
{
  if (text == "*")
    return BusSpec::kAnyChannels;
  // Read as "%d" would (blanks, a sign, digits), but a number beyond int32
  // saturates instead of wrapping.
  const std::string copy(text);
  const char* start = copy.c_str();
  char* end = nullptr;
  const long long value = std::strtoll(start, &end, 10);
  if (end == start)
    return 0;
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Adds the side's buses; returns its channel total (including -64 for "*").
int32_t ParseSide(std::string_view text, int32_t direction, std::vector<BusSpec>& buses)
{
  int64_t total = 0; // many large counts must not overflow the sum
  for (std::string_view countText : Split(text, '.'))
  {
    const int32_t count = ReadCount(countText);
    total = std::clamp<int64_t>(total + count, INT32_MIN, INT32_MAX);
    if (count != 0)
      buses.push_back(BusSpec{direction, count});
  }
  return static_cast<int32_t>(total);
}
} // namespace

ChannelIoLayout ParseChannelIoSpec(std::string_view text)
{
  ChannelIoLayout layout;
  for (std::string_view token : Split(text, ' '))
  {
    if (token.empty())
      continue;
    const size_t dash = token.find('-');
    const std::string_view inputPart = token.substr(0, dash);
    const std::string_view outputPart = dash == std::string_view::npos ? std::string_view() : token.substr(dash + 1);
    IoConfig config;
    const int32_t inputChannels = ParseSide(inputPart, kBusInput, config.inputs);
    const int32_t outputChannels = ParseSide(outputPart, kBusOutput, config.outputs);
    layout.maxInputChannels = std::max(layout.maxInputChannels, inputChannels);
    layout.maxOutputChannels = std::max(layout.maxOutputChannels, outputChannels);
    layout.maxInputBuses = std::max(layout.maxInputBuses, static_cast<int32_t>(config.inputs.size()));
    layout.maxOutputBuses = std::max(layout.maxOutputBuses, static_cast<int32_t>(config.outputs.size()));
    layout.configs.push_back(std::move(config));
  }
  return layout;
}
