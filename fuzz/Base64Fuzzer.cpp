// The page's base64 decoder on any text, checked against the decoding rules
// applied one character at a time; encoding then decoding any bytes gives
// them back, and a strange character put into a long valid text stops the
// data exactly where the rules say.

#include "bridge/Base64.h"

#include <string_view>

namespace
{
int SextetOf(unsigned char c)
{
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  return c == '+' ? 62 : c == '/' ? 63 : -1;
}

std::vector<uint8_t> DecodeOneByOne(std::string_view text)
{
  const size_t length = text.size();
  const size_t padding = length >= 2 && text[length - 2] == '=' ? 2 : length >= 1 && text[length - 1] == '=' ? 1 : 0;
  const size_t whole = 3 * length / 4;
  std::vector<uint8_t> out(whole > padding ? whole - padding : 0, 0);
  size_t written = 0;
  uint32_t bits = 0;
  int bitCount = 0;
  for (char c : text)
  {
    const int sextet = SextetOf(static_cast<unsigned char>(c));
    if (written >= out.size() || sextet < 0)
      break;
    bits = (bits << 6) | uint32_t(sextet);
    bitCount += 6;
    if (bitCount >= 8)
    {
      bitCount -= 8;
      out[written++] = uint8_t(bits >> bitCount);
      bits &= (1u << bitCount) - 1;
    }
  }
  return out;
}
} // namespace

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
