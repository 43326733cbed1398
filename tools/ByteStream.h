/*
 * Serves a private copy of a byte vector through the SDK's stream interface. Reading, seeking and
 * telling share one position, which stays between zero and the size, both included. Writing is
 * refused and leaves the bytes alone.
 */
#pragma once
// A host-side byte stream for the plug-in's setState.

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/ibstream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace render
{

using namespace Steinberg;

// A read-only IBStream over bytes: the state stream handed to setState.
class ByteStream : public U::Implements<U::Directly<IBStream>>
{
public:
  explicit ByteStream(const std::vector<uint8_t>& source) : bytes(source) {}

  tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
  {
    int64 available = static_cast<int64>(bytes.size()) - position;
    // Compared as 64-bit values, then narrowed once the result is known to fit. With 10 bytes and
    // the position at 8, a request for 4 gives 2, and the next one gives 0.
    int32 n = numBytes <= 0 || available <= 0 ? 0 : static_cast<int32>(std::min<int64>(numBytes, available));
    if (n > 0)
      std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
    position += n;
    if (numBytesRead != nullptr)
      *numBytesRead = n;
    // Reaching the end is not an error: a caller learns of it only from the count.
    return kResultOk;
  }
  tresult PLUGIN_API write(void*, int32, int32* numBytesWritten) override
  {
    if (numBytesWritten != nullptr)
      *numBytesWritten = 0;
    return kResultFalse;
  }
  tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
  {
    // A mode other than set or current counts from the end, so pos is then zero or negative.
    int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64>(bytes.size());
    int64 target = base + pos;
    // The end itself is a valid target. A refused seek changes neither the position nor the
    // result.
    if (target < 0 || target > static_cast<int64>(bytes.size()))
      return kResultFalse;
    position = target;
    if (result != nullptr)
      *result = position;
    return kResultOk;
  }
  tresult PLUGIN_API tell(int64* pos) override
  {
    if (pos == nullptr)
      return kInvalidArgument;
    *pos = position;
    return kResultOk;
  }

private:
  std::vector<uint8_t> bytes;
  int64 position = 0;
};

} // namespace render

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
