#include "bridge/Base64.h"

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c)
{
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}
} // namespace

std::string EncodeBase64(const uint8_t* data, size_t size)
{
  std::string text;
  if (data == nullptr || size == 0)
    return text;
  text.reserve(4 * ((size + 2) / 3));
  size_t i = 0;
  for (; i + 3 <= size; i += 3)
  {
    const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const size_t rest = size - i;
  if (rest > 0)
  {
    const uint32_t group = (uint32_t{data[i]} << 16) | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::vector<uint8_t> DecodeBase64(std::string_view text)
{
  const size_t length = text.size();
  size_t padding = 0;
  if (length >= 2 && text[length - 2] == '=')
    padding = 2;
  else if (length >= 1 && text[length - 1] == '=')
    padding = 1;
  // For "=" and "==" the count of padding exceeds what the length gives: no bytes.
  const size_t whole = (3 * length) / 4;
  std::vector<uint8_t> out(whole > padding ? whole - padding : 0, 0);

  size_t written = 0;
  uint32_t bits = 0;
  int bitCount = 0;
  for (char c : text)
  {
    if (written >= out.size())
      break;
    const int sextet = SextetOf(c);
    if (sextet < 0)
      break; // "=" or any character outside the alphabet ends the data
    bits = (bits << 6) | static_cast<uint32_t>(sextet);
    bitCount += 6;
    if (bitCount >= 8)
    {
      bitCount -= 8;
      out[written++] = static_cast<uint8_t>(bits >> bitCount);
      bits &= (1u << bitCount) - 1;
    }
  }
  return out;
}
