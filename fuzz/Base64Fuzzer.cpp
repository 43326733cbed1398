// The page's base64 decoder on any text, checked against the decoding rules
// applied one character at a time; encoding then decoding any bytes gives
// them back, and a strange character put into a long valid text stops the
// data exactly where the rules say.

#include "core/Base64.h"
#include "core/Base64Reference.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (DecodeBase64(text) != DecodeOneByOne(text))
    __builtin_trap();
  std::string encoded = EncodeBase64(data, size);
  if (encoded.size() != (size + 2) / 3 * 4 || DecodeBase64(encoded) != std::vector<uint8_t>(data, data + size))
    __builtin_trap();
  if (size >= 2)
  {
    encoded[(size_t(data[0]) * 7 + data[size - 1]) % encoded.size()] = static_cast<char>(data[1]);
    if (DecodeBase64(encoded) != DecodeOneByOne(encoded))
      __builtin_trap();
  }
  return 0;
}
