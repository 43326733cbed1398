#include "bridge/Base64.h"

#include <array>
#include <cstring>

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both characters of each 12-bit value as they lie in memory (first in the
// low byte): a group of 3 bytes is two look-ups.
constexpr std::array<uint16_t, 4096> kPairs = [] {
  std::array<uint16_t, 4096> pairs{};
  for (int v = 0; v < 4096; ++v)
    pairs[static_cast<size_t>(v)] = static_cast<uint16_t>(static_cast<uint8_t>(kAlphabet[v >> 6]) |
                                                          (static_cast<uint8_t>(kAlphabet[v & 63]) << 8));
  return pairs;
}();

uint64_t LoadBigEndian64(const uint8_t* p)
{
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return __builtin_bswap64(value);
}

constexpr int SextetOf(char c)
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

// The sextet of each byte already shifted to its place in a group of four
// characters; bit 24 marks a character outside the alphabet.
constexpr uint32_t kBad = 1u << 24;
using DecodeTable = std::array<uint32_t, 256>;
constexpr DecodeTable MakeDecodeTable(int shift)
{
  DecodeTable table{};
  for (int c = 0; c < 256; ++c)
  {
    const int sextet = SextetOf(static_cast<char>(c));
    table[static_cast<size_t>(c)] = sextet < 0 ? kBad : static_cast<uint32_t>(sextet) << shift;
  }
  return table;
}
constexpr DecodeTable kDecode0 = MakeDecodeTable(18);
constexpr DecodeTable kDecode1 = MakeDecodeTable(12);
constexpr DecodeTable kDecode2 = MakeDecodeTable(6);
constexpr DecodeTable kDecode3 = MakeDecodeTable(0);
} // namespace

std::string EncodeBase64(const uint8_t* data, size_t size)
{
  std::string text;
  if (data == nullptr || size == 0)
    return text;
  text.resize(4 * ((size + 2) / 3));
  char* out = text.data();
  size_t i = 0;
  // Six bytes to eight characters per step (reading two bytes ahead), then
  // three to four.
  for (; i + 8 <= size; i += 6, out += 8)
  {
    const uint64_t bits = LoadBigEndian64(data + i);
    const uint64_t chars = uint64_t{kPairs[(bits >> 52) & 0xFFF]} | uint64_t{kPairs[(bits >> 40) & 0xFFF]} << 16 |
                           uint64_t{kPairs[(bits >> 28) & 0xFFF]} << 32 | uint64_t{kPairs[(bits >> 16) & 0xFFF]} << 48;
    std::memcpy(out, &chars, sizeof chars);
  }
  for (; i + 3 <= size; i += 3, out += 4)
  {
    const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    const uint32_t chars = uint32_t{kPairs[group >> 12]} | uint32_t{kPairs[group & 0xFFF]} << 16;
    std::memcpy(out, &chars, sizeof chars);
  }
  const size_t rest = size - i;
  if (rest > 0)
  {
    const uint32_t group = (uint32_t{data[i]} << 16) | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
    out[0] = kAlphabet[(group >> 18) & 63];
    out[1] = kAlphabet[(group >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out[3] = '=';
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
  const size_t capacity = out.size();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  uint8_t* dest = out.data();

  // Whole groups of four alphabet characters while three bytes still fit.
  // The first group holding anything else (padding included) is left to the
  // character-by-character loop below, which starts with no bits pending
  // exactly as it would have reached that group.
  size_t i = 0;
  size_t written = 0;
  // Two groups per step, stored as eight bytes whose last two are zero (the
  // next step writes over them, and untouched bytes are zero anyway).
  for (; i + 8 <= length && written + 8 <= capacity; i += 8, written += 6)
  {
    const uint32_t first = kDecode0[in[i]] | kDecode1[in[i + 1]] | kDecode2[in[i + 2]] | kDecode3[in[i + 3]];
    const uint32_t second = kDecode0[in[i + 4]] | kDecode1[in[i + 5]] | kDecode2[in[i + 6]] | kDecode3[in[i + 7]];
    if ((first | second) & kBad)
      break;
    const uint64_t bytes = __builtin_bswap64((uint64_t{first} << 40) | (uint64_t{second} << 16));
    std::memcpy(dest + written, &bytes, sizeof bytes);
  }
  for (; i + 4 <= length && written + 3 <= capacity; i += 4, written += 3)
  {
    const uint32_t group = kDecode0[in[i]] | kDecode1[in[i + 1]] | kDecode2[in[i + 2]] | kDecode3[in[i + 3]];
    if (group & kBad)
      break;
    dest[written] = static_cast<uint8_t>(group >> 16);
    dest[written + 1] = static_cast<uint8_t>(group >> 8);
    dest[written + 2] = static_cast<uint8_t>(group);
  }

  uint32_t bits = 0;
  int bitCount = 0;
  for (; i < length; ++i)
  {
    if (written >= capacity)
      break;
    const uint32_t sextet = kDecode3[in[i]];
    if (sextet & kBad)
      break; // "=" or any character outside the alphabet ends the data
    bits = (bits << 6) | sextet;
    bitCount += 6;
    if (bitCount >= 8)
    {
      bitCount -= 8;
      dest[written++] = static_cast<uint8_t>(bits >> bitCount);
      bits &= (1u << bitCount) - 1;
    }
  }
  return out;
}
