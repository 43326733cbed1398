#pragma once
// The host's 16-bit texts and our 8-bit ones. The binding widens bytes one
// to one (no code-page conversion), as hosts show our ASCII names.

#include "pluginterfaces/base/ftypes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vst3Text
{

// Copies at most `capacity - 1` bytes of `text`, one 16-bit character per
// byte, and terminates.
inline void Widen(std::string_view text, Steinberg::char16* out, int32_t capacity)
{
  if (out == nullptr || capacity <= 0)
    return;
  const auto count = static_cast<int32_t>(std::min<size_t>(text.size(), static_cast<size_t>(capacity - 1)));
  for (int32_t i = 0; i < count; ++i)
    out[i] = static_cast<Steinberg::char16>(static_cast<unsigned char>(text[static_cast<size_t>(i)]));
  out[count] = 0;
}

// Keeps the low byte of each character, up to the terminator or `capacity`
// characters, whichever comes first.
inline std::string LowBytes(const Steinberg::char16* text, int32_t capacity)
{
  std::string result;
  if (text == nullptr)
    return result;
  for (int32_t i = 0; i < capacity && text[i] != 0; ++i)
    result.push_back(static_cast<char>(text[i] & 0xFF));
  return result;
}

// UTF-16 to UTF-8, up to the terminator or `length` characters. Unpaired
// surrogates become U+FFFD.
std::string ToUtf8(const Steinberg::char16* text, int32_t length);

} // namespace Vst3Text
