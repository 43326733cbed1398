// The page's base64 decoder on any text, and encoding then decoding any
// bytes gives them back.

#include "bridge/Base64.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> decoded = DecodeBase64(text);
  if (decoded.size() > size) // never more than three bytes per four characters
    __builtin_trap();
  std::string encoded = EncodeBase64(data, size);
  if (encoded.size() != (size + 2) / 3 * 4 || DecodeBase64(encoded) != std::vector<uint8_t>(data, data + size))
    __builtin_trap();
  return 0;
}
