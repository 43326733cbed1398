#include "core/Utf16Text.h"

#include <gtest/gtest.h>

TEST(Utf16Text, StrictFailsWhereLenientReplaces)
{
  EXPECT_EQ(Utf8ToUtf16Strict("caf\xC3\xA9"), std::u16string(u"caf\u00E9"));
  EXPECT_EQ(Utf8ToUtf16Strict("\xF0\x9F\x8E\xB5"), std::u16string(u"\U0001F3B5"));
  for (const char* bad : {"\xFF", "\xC3", "\xED\xA0\x80" /* surrogate */, "\xF4\x90\x80\x80" /* > U+10FFFF */})
    EXPECT_FALSE(Utf8ToUtf16Strict(bad).has_value()) << bad;
  EXPECT_EQ(Utf8ToUtf16Lenient("a\xFF"
                               "b\xC3"),
            u"a\uFFFDb\uFFFD");
  EXPECT_EQ(Utf16ToUtf8(u"\u00FC\U0001F3B5"), "\xC3\xBC\xF0\x9F\x8E\xB5");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// The lenient converter serves every caller that must not fail (dialog
// texts, paths handed to wide calls): how many replacement characters a
// malformed run gives, and that what follows it survives.
TEST(Utf16Text, LenientReplacesEachMalformedRunOnce)
{
  struct Case
  {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"\xE2\x82"
       "A",
       u"\uFFFDA"},                  // a cut three-byte sequence: one replacement, then the next character
      {"\xF0\x9F\x8E", u"\uFFFD"},   // a cut four-byte sequence at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"}, // an overlong lead is no lead, its follower stray
      {"\xE0\x80\xAF", u"\uFFFD"},   // an overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD"},   // an encoded surrogate
      {"\x80\x80", u"\uFFFD\uFFFD"}, // stray continuation bytes, one each
      {"\xF0\x9F\x98\x80\xFF", u"\U0001F600\uFFFD"}, // a pair, then a stray byte
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8ToUtf16Lenient(c.utf8), c.utf16) << c.utf8;
}

TEST(Utf16Text, ToUtf8KeepsPairsAndReplacesLoneHalves)
{
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'a', char16_t(0xD83C)}), "\xEF\xBF\xBD"
                                                                                   "a\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000"),
            "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80");
}
