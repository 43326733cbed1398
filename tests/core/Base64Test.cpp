#include "core/Base64.h"
#include "core/Base64Reference.h"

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
      {"high bytes are not letters",
       std::string("AA\xC3\xA9"
                   "AA"),
       Bytes({0, 0, 0, 0})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.what;
}

TEST(Base64, LongRoundTrip)
{
  std::vector<uint8_t> bytes(100000);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  const std::string text = EncodeBase64(bytes.data(), bytes.size());
  EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
  EXPECT_EQ(DecodeBase64(text), bytes);
}

TEST(Base64, EncodesEveryLengthAndEveryByteAsTheGroupRule)
{
  // Lengths across several wide steps and their tails; every byte value in
  // every position of a group.
  std::vector<uint8_t> bytes(3 * 256 + 100);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i / 3 + (i % 3) * 85);
  for (size_t length = 0; length <= 100; ++length)
  {
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(EncodeBase64(part.data(), part.size()), EncodeOneByOne(part)) << length;
  }
  EXPECT_EQ(EncodeBase64(bytes.data(), bytes.size()), EncodeOneByOne(bytes));
  EXPECT_EQ(DecodeBase64(EncodeOneByOne(bytes)), bytes);
}

TEST(Base64, EveryByteValueIsJudgedAsTheAlphabetSays)
{
  // Each byte value put into a long valid text (inside the first wide step,
  // and in a later one) either decodes as its sextet or stops the data there.
  const std::vector<uint8_t> source(150, 0x5A);
  const std::string valid = EncodeBase64(source.data(), source.size());
  for (int value = 0; value < 256; ++value)
  {
    for (size_t at : {size_t(5), size_t(70), valid.size() - 3})
    {
      std::string text = valid;
      text[at] = static_cast<char>(value);
      EXPECT_EQ(DecodeBase64(text), DecodeOneByOne(text)) << value << " at " << at;
    }
  }
}

TEST(Base64, EveryStopPositionMatchesTheCharacterRules)
{
  // A valid text of each length up to 100 (past several wide steps) with one
  // strange character (or pad) put at each position in turn, and the valid
  // texts themselves.
  std::vector<uint8_t> bytes(75);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  const std::string valid = EncodeBase64(bytes.data(), bytes.size());
  for (size_t length = 0; length <= valid.size(); ++length)
  {
    const std::string text = valid.substr(0, length);
    EXPECT_EQ(DecodeBase64(text), DecodeOneByOne(text)) << text;
    for (size_t at = 0; at < length; ++at)
    {
      for (char strange : {'=', '!', '\0', '\xC3', '-', '_'})
      {
        std::string bad = text;
        bad[at] = strange;
        EXPECT_EQ(DecodeBase64(bad), DecodeOneByOne(bad)) << bad << " at " << at;
      }
    }
  }
}

// The browser's replies may break lines or pad mid-text: the lenient decoder
// passes over everything outside the alphabet where the page's decoder stops.
TEST(Base64, LenientDecodePassesOverStrangeCharacters)
{
  struct Case
  {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"Zm9vYmFy", "foobar"},
      {"Zm9v\r\nYmFy", "foobar"},
      {"Zm9=vYmFy", "foobar"},
      {"Zm8=", "fo"},
      {"Zg==", "f"},
      {"Z", ""},
      {"==", ""},
      {"", ""},
      {" Z m 9 v ", "foo"},
  };
  for (const Case& c : cases)
  {
    const std::string expected = c.bytes;
    EXPECT_EQ(DecodeBase64Lenient(c.text), std::vector<uint8_t>(expected.begin(), expected.end())) << c.text;
  }
  std::string bytes(256, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i);
  const std::string text = EncodeBase64(bytes);
  EXPECT_EQ(DecodeBase64Lenient(text), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(DecodeBase64Lenient(text), DecodeBase64(text));
}
