#pragma once
// The base64 rules applied one character (or one group) at a time: the
// reference the codecs' wide steps are checked against, in the tests and the
// base64 fuzzer.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The decoder's rules one character at a time, as the reference for the
// group-at-a-time decoder.
inline std::vector<uint8_t> DecodeOneByOne(std::string_view text)
{
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t length = text.size();
  const size_t padding = length >= 2 && text[length - 2] == '=' ? 2 : length >= 1 && text[length - 1] == '=' ? 1 : 0;
  const size_t whole = 3 * length / 4;
  std::vector<uint8_t> out(whole > padding ? whole - padding : 0, 0);
  size_t written = 0;
  uint32_t bits = 0;
  int bitCount = 0;
  for (char c : text)
  {
    const size_t sextet = alphabet.find(c);
    if (written >= out.size() || sextet == std::string::npos)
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

// The encoder one group at a time, as the reference for the encoder's wide steps.
inline std::string EncodeOneByOne(const std::vector<uint8_t>& bytes)
{
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3)
  {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    const uint32_t group =
        uint32_t(bytes[i]) << 16 | (n > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) | (n > 2 ? bytes[i + 2] : 0);
    for (size_t k = 0; k < 4; ++k)
      text += k <= n ? alphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}
