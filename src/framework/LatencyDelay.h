#pragma once
// The delay line that keeps bypassed audio aligned with the reported
// latency: each input comes out Length() samples late. Sized when it is
// made and when the latency changes; Process allocates nothing (audio
// thread).

#include <cstdint>
#include <vector>

class LatencyDelay
{
public:
  LatencyDelay(int32_t inputChannels, int32_t delayLength);
  // New delay length: resizes the buffer, rewinds and zeroes it.
  void SetLength(int32_t delayLength);
  int32_t Length() const { return length; }
  // Inputs 0 .. channels-1 (at most the delay's own) to the same outputs,
  // `frames` samples each, delayed by Length(), which must be above 0. A
  // null input is silence, a null output is skipped.
  void Process(double** inputs, double** outputs, int32_t channels, int32_t frames);

private:
  std::vector<double> buffer; // inputChannels x length, channel-major
  int32_t inputChannels = 0;
  int32_t writePosition = 0;
  int32_t length = 0;
};
