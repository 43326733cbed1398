/*
 * A ring per input channel with one shared write position: each slot is read, then overwritten, so
 * a sample resurfaces one lap later.
 */
#include "framework/LatencyDelay.h"

#include <algorithm>
#include <cstddef>

LatencyDelay::LatencyDelay(int32_t inputs, int32_t delayLength) : inputChannels(std::max(inputs, 0))
{
  SetLength(delayLength);
}

void LatencyDelay::SetLength(int32_t delayLength)
{
  length = std::max(delayLength, 0);
  buffer.assign(static_cast<size_t>(inputChannels) * static_cast<size_t>(length), 0.0);
  writePosition = 0;
}

void LatencyDelay::Process(double** inputs, double** outputs, int32_t channels, int32_t frames)
{
  channels = std::min(channels, inputChannels);
  for (int32_t f = 0; f < frames; ++f)
  {
    for (int32_t j = 0; j < channels; ++j)
    {
      // With length 4 and writePosition 1, channel 2 uses slot 2 * 4 + 1 = 9.
      double* slot = &buffer[static_cast<size_t>(j) * static_cast<size_t>(length) + static_cast<size_t>(writePosition)];
      const double delayed = *slot;
      *slot = inputs[j] ? inputs[j][f] : 0.0; // read before writing: buffers may be shared
      if (outputs[j])
        outputs[j][f] = delayed;
    }
    // Advances once per frame, after the channel loop, keeping channels aligned; the modulo needs
    // a nonzero length.
    writePosition = (writePosition + 1) % length;
  }
}
