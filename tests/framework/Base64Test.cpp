/*
 * Tests the Base64 encoder and decoder on known pairs, on malformed text and in a long round trip.
 * The malformed cases pin down how the decoder behaves: the result is sized from the text length
 * and the padding at its end, then filled up to the first unusable character, so damaged text
 * leaves zeros and raises no error.
 */
#include "bridge/Base64.h"

#include <gtest/gtest.h>

namespace
{
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
  std::vector<uint8_t> out;
  for (int v : values)
    out.push_back(static_cast<uint8_t>(v));
  return out;
}
} // namespace

TEST(Base64, EncodesWithPadding)
{
  struct Case
  {
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
    {{}, ""},
    {Bytes({0}), "AA=="},
    {Bytes({0, 1}), "AAE="},
    {Bytes({0, 1, 2}), "AAEC"},
    {Bytes({0xFB, 0xFF, 0xBF}), "+/+/"},
    {Bytes({'f', 'o', 'o', 'b', 'a', 'r'}), "Zm9vYmFy"},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(EncodeBase64(c.bytes.data(), c.bytes.size()), c.text);
    EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
  }
}

// Eight characters without end padding give 6 bytes, so "AAEC!AEC" yields 0, 1, 2 and three zeros.
// Unpadded "QQ" gives 2 * 3 / 4 = 1 byte.
TEST(Base64, DecodesToTheComputedSizeAndStopsAtTheFirstStrangeCharacter)
{
  struct Case
  {
    const char* what;
    std::string text;
    std::vector<uint8_t> bytes;
  } cases[] = {
    {"bad character mid-string leaves zeros", "AAEC!AEC", Bytes({0, 1, 2, 0, 0, 0})},
    {"bad character inside a group", "AQID*QID", Bytes({1, 2, 3, 0, 0, 0})},
    {"bad first character", "#AAA", Bytes({0, 0, 0})},
    {"one pad", "AAE=", Bytes({0, 1})},
    {"two pads", "AA==", Bytes({0})},
    {"lone pad", "=", {}},
    {"two lone pads", "==", {}},
    {"short text", "QQ", Bytes({0x41})},
    {"single character", "Q", {}},
    {"inner pad ends the data", "AA==AQID", Bytes({0, 0, 0, 0, 0, 0})},
    {"high bytes are not letters", std::string("AA\xC3\xA9" "AA"), Bytes({0, 0, 0, 0})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.what;
}

TEST(Base64, LongRoundTrip)
{
  std::vector<uint8_t> bytes(100000);
  // The odd factor makes the pattern run through all 256 byte values.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  const std::string text = EncodeBase64(bytes.data(), bytes.size());
  // 100000 bytes make 33334 groups, the last with a single byte, so the text has 133336
  // characters.
  EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
  EXPECT_EQ(DecodeBase64(text), bytes);
}
