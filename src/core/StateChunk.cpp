/*
 * Appends copy a value's raw bytes to the end of one vector and reads copy them out from a
 * position the caller keeps. The typed calls all pass through AppendBytes and ReadBytes, which
 * hold the checks, and each result serves as the next position.
 */
#include "core/StateChunk.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

// Values are copied as they lie in memory, so the machine's byte order becomes the stored one.
static_assert(std::endian::native == std::endian::little, "the state layout is little-endian");

int32_t StateChunk::AppendBytes(const void* data, int32_t n)
{
  // An empty or null append is no error: it returns the current size.
  if (n > 0 && data != nullptr)
  {
    // Sizes and positions are int32: a chunk never grows past that.
    if (bytes.size() + static_cast<size_t>(n) > static_cast<size_t>(INT32_MAX))
      return -1;
    const auto* first = static_cast<const uint8_t*>(data);
    try
    {
      bytes.insert(bytes.end(), first, first + n);
    }
    catch (const std::bad_alloc&)
    {
      return -1; // the buffer could not grow
    }
  }
  return Size();
}

int32_t StateChunk::AppendInt32(int32_t value)
{
  return AppendBytes(&value, sizeof value);
}

int32_t StateChunk::AppendDouble(double value)
{
  return AppendBytes(&value, sizeof value);
}

int32_t StateChunk::AppendString(std::string_view text)
{
  // "ab", NUL, "c" is stored as length 2 and two bytes, six in all.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos)
    text = text.substr(0, nul);
  const auto length = static_cast<int32_t>(text.size());
  AppendInt32(length);
  return AppendBytes(text.data(), length);
}

int32_t StateChunk::ReadBytes(int32_t position, int32_t n, void* out) const
{
  if (position < 0 || n < 0)
    return -1;
  // Summed in 64 bits, since position + n can exceed INT32_MAX.
  const int64_t end = static_cast<int64_t>(position) + n;
  if (end > static_cast<int64_t>(bytes.size()))
    return -1;
  if (n > 0)
    std::memcpy(out, bytes.data() + position, static_cast<size_t>(n));
  return static_cast<int32_t>(end);
}

int32_t StateChunk::ReadInt32(int32_t position, int32_t& out) const
{
  return ReadBytes(position, sizeof out, &out);
}

int32_t StateChunk::ReadDouble(int32_t position, double& out) const
{
  return ReadBytes(position, sizeof out, &out);
}

void StateChunk::Resize(int32_t newSize)
{
  bytes.resize(newSize > 0 ? static_cast<size_t>(newSize) : 0);
}

void StateChunk::Reserve(int32_t total)
{
  if (total <= 0)
    return;
  try
  {
    bytes.reserve(static_cast<size_t>(total));
  }
  catch (const std::bad_alloc&)
  {
    // the appends report the failure themselves
  }
}
