// The channel I/O specification text: any text parses to a layout whose
// maxima agree with its configurations.

#include "framework/ChannelIoSpec.h"

#include <algorithm>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 4096)
    return 0;
  ChannelIoLayout layout = ParseChannelIoSpec(std::string_view(reinterpret_cast<const char*>(data), size));
  if (layout.maxInputBuses < 0 || layout.maxOutputBuses < 0 || layout.maxInputChannels < 0 ||
      layout.maxOutputChannels < 0)
    __builtin_trap();
  for (const IoConfig& config : layout.configs)
    if (static_cast<int32_t>(config.inputs.size()) > layout.maxInputBuses ||
        static_cast<int32_t>(config.outputs.size()) > layout.maxOutputBuses)
      __builtin_trap();
  return 0;
}
