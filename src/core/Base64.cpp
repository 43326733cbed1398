#include "core/Base64.h"
#include "core/ProcessorFeatures.h"

#include <array>
#include <cstring>

#ifdef LN_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both characters of each 12-bit value as they lie in memory (first in the
// low byte): a group of 3 bytes is two look-ups.
constexpr std::array<uint16_t, 4096> kPairs = [] {
  std::array<uint16_t, 4096> pairs{};
  for (int v = 0; v < 4096; ++v)
    pairs[static_cast<size_t>(v)] =
        static_cast<uint16_t>(static_cast<uint8_t>(kAlphabet[v >> 6]) | (static_cast<uint8_t>(kAlphabet[v & 63]) << 8));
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

#ifdef LN_AVX2_KERNELS
// AVX2 kernels, used when the processor has AVX2 (checked at run time): 24
// bytes to 32 characters and back per step. They do whole steps only; the
// portable code then finishes the text exactly as it would have alone.

// Encodes whole steps while the two 16-byte loads stay inside the input;
// returns the bytes consumed (a multiple of 24).
__attribute__((target("avx2"))) size_t EncodeStepsAvx2(const uint8_t* in, size_t size, char* out)
{
  // Each 32-bit lane gets the bytes b, a, c, b of its group a b c: as two
  // 16-bit words that is "ab" and "bc", where the four sextets sit at known
  // bits and two multiplies move them to the bottom of each byte.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i maskAc = _mm256_set1_epi32(0x0FC0FC00);
  const __m256i shiftAc = _mm256_set1_epi32(0x04000040);
  const __m256i maskBd = _mm256_set1_epi32(0x003F03F0);
  const __m256i shiftBd = _mm256_set1_epi32(0x01000010);
  // Sextet to character: one offset per range, picked with a byte shuffle.
  // Index 0: a..z, 1..10: 0..9, 11: "+", 12: "/", 13: A..Z.
  const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                           'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  size_t i = 0;
  for (; i + 28 <= size; i += 24, out += 32)
  {
    const __m256i bytes =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12)), 1);
    const __m256i groups = _mm256_shuffle_epi8(bytes, spread);
    const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(groups, maskAc), shiftAc);
    const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(groups, maskBd), shiftBd);
    const __m256i sextets = _mm256_or_si256(ac, bd);
    __m256i range = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51)); // 52..63 -> 1..12, the rest 0
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i chars = _mm256_add_epi8(sextets, _mm256_shuffle_epi8(offsets, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
  }
  return i;
}

// Decodes whole steps of 32 alphabet characters while 32 bytes fit in the
// output; stops before the first step holding any other character. Returns
// the characters consumed (a multiple of 32); each step's last 8 bytes are
// stored as zero, which the next step or the portable code writes over.
__attribute__((target("avx2"))) size_t DecodeStepsAvx2(const unsigned char* in, size_t length, uint8_t* out,
                                                       size_t capacity)
{
  // A character is in the alphabet unless the classes of its high nibble and
  // its low nibble meet. High-nibble classes: 2 ("+" "/"), 3 (digits), 4 and 6
  // (A-O a-o), 5 and 7 (P-Z p-z); 0x10 is every other high nibble.
  const __m256i badForLow = _mm256_setr_epi8(
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A, //
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i classOfHigh = _mm256_setr_epi8(
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, //
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // Character to sextet: an offset per high nibble, "/" taking slot 1.
  const __m256i offsets =
      _mm256_setr_epi8(0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0, //
                       0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8('/');
  // Four sextets to 24 bits per 32-bit lane, then three bytes each, big end
  // first, packed to the front (the last 8 bytes zero).
  const __m256i pairs = _mm256_set1_epi32(0x01400140);
  const __m256i quads = _mm256_set1_epi32(0x00011000);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t i = 0;
  size_t written = 0;
  for (; i + 32 <= length && written + 32 <= capacity; i += 32, written += 24)
  {
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
    const __m256i low = _mm256_and_si256(chars, nibble);
    const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(badForLow, low), _mm256_shuffle_epi8(classOfHigh, high));
    if (!_mm256_testz_si256(bad, bad))
      break;
    const __m256i slot = _mm256_add_epi8(high, _mm256_cmpeq_epi8(chars, slash)); // "/" is 2 - 1
    const __m256i sextets = _mm256_add_epi8(chars, _mm256_shuffle_epi8(offsets, slot));
    const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(sextets, pairs), quads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, pack), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), bytes);
  }
  return i;
}
#endif
} // namespace

std::string EncodeBase64(const uint8_t* data, size_t size)
{
  std::string text;
  if (data == nullptr || size == 0)
    return text;
  text.resize(4 * ((size + 2) / 3));
  char* out = text.data();
  size_t i = 0;
#ifdef LN_AVX2_KERNELS
  if (HasAvx2())
  {
    i = EncodeStepsAvx2(data, size, out);
    out += i / 3 * 4;
  }
#endif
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

std::string EncodeBase64(std::string_view bytes)
{
  return EncodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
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
#ifdef LN_AVX2_KERNELS
  if (HasAvx2())
  {
    i = DecodeStepsAvx2(in, length, dest, capacity);
    written = i / 4 * 3;
  }
#endif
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

std::vector<uint8_t> DecodeBase64Lenient(std::string_view text)
{
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int bitCount = 0;
  for (const char c : text)
  {
    const uint32_t sextet = kDecode3[static_cast<unsigned char>(c)];
    if (sextet & kBad)
      continue;
    bits = (bits << 6) | sextet;
    bitCount += 6;
    if (bitCount >= 8)
    {
      bitCount -= 8;
      out.push_back(static_cast<uint8_t>(bits >> bitCount));
      bits &= (1u << bitCount) - 1;
    }
  }
  return out;
}
