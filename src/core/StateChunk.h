#pragma once
// The growable byte buffer of host state: little-endian int32 values and
// length-prefixed texts, unaligned. Reads return the next position, or -1
// (copying nothing) when they would leave the buffer.

#include <cstdint>
#include <string_view>
#include <vector>

class StateChunk
{
public:
  // Each append returns the new size, or -1 when the buffer cannot grow.
  int32_t AppendBytes(const void* bytes, int32_t n);
  int32_t AppendInt32(int32_t value);
  int32_t AppendDouble(double value);
  // The text's length up to its first NUL as int32, then those bytes.
  int32_t AppendString(std::string_view text);

  int32_t ReadBytes(int32_t position, int32_t n, void* out) const;
  int32_t ReadInt32(int32_t position, int32_t& out) const;
  int32_t ReadDouble(int32_t position, double& out) const;

  int32_t Size() const { return static_cast<int32_t>(bytes.size()); }
  const uint8_t* Data() const { return bytes.data(); }
  uint8_t* Data() { return bytes.data(); }
  // Growing keeps the contents (new bytes are zero).
  void Resize(int32_t newSize);
  // Room for `total` bytes, so a large block is appended without regrowing;
  // changes no contents, and a buffer that cannot grow is left as it is.
  void Reserve(int32_t total);
  void Clear() { bytes.clear(); }

private:
  std::vector<uint8_t> bytes;
};
