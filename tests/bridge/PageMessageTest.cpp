/*
 * Pins down how the JSON text a page sends becomes a typed message or is refused. Most tests run a
 * table of texts through DecodePageMessage, compare whether a message came out with the expected
 * outcome, and only then look at the fields of the decoded alternative. Key codes are also checked
 * directly through MapKeyCode, and the last test feeds the decoder extreme nesting. Together the
 * tables fix which fields are required, which types convert and where numbers are cut or rejected.
 */
#include "bridge/PageMessage.h"

#include <gtest/gtest.h>

using page::DecodePageMessage;

TEST(PageMessage, DropsTextThatIsNotAUsableObject)
{
  // A message must be one complete object with nothing after it and a known name in msg. A valid
  // object inside an array is refused, and names are case-sensitive: "bpcfui" does not stand for
  // "BPCFUI".
  const char* texts[] = {
      "",
      "not json",
      "{\"msg\":\"BPCFUI\",\"paramIdx\":1",
      "{\"msg\":\"BPCFUI\",\"paramIdx\":1} trailing",
      "[{\"msg\":\"BPCFUI\",\"paramIdx\":1}]",
      "\"BPCFUI\"",
      "null",
      "{}",
      "{\"msg\":42,\"paramIdx\":1}",
      "{\"msg\":\"XYZFUI\",\"paramIdx\":1}",
      "{\"msg\":\"bpcfui\",\"paramIdx\":1}",
  };
  for (const char* text : texts)
    EXPECT_FALSE(DecodePageMessage(text).has_value()) << text;
}

TEST(PageMessage, ParameterMessagesAndTheirFieldTypes)
{
  // An index converts more freely than a value. Fractions are cut toward zero, so 2.9 gives 2 and
  // -2.9 gives -2, and true counts as 1; value accepts numbers but not true. An index beyond 32
  // bits is refused, not wrapped: 4294967296 is 2^32 and would otherwise turn into 0.
  struct Case
  {
    const char* text;
    bool decoded;
    int32_t paramIdx;
    double value;
  } cases[] = {
      {R"({"msg":"SPVFUI","paramIdx":2,"value":0.25})", true, 2, 0.25},
      {R"({"msg":"SPVFUI","paramIdx":2.9,"value":1})", true, 2, 1.0},
      {R"({"msg":"SPVFUI","paramIdx":-2.9,"value":1})", true, -2, 1.0},
      {R"({"msg":"SPVFUI","paramIdx":true,"value":0.5})", true, 1, 0.5},
      {R"({"msg":"SPVFUI","paramIdx":2,"value":true})", false, 0, 0},
      {R"({"msg":"SPVFUI","paramIdx":"2","value":0.5})", false, 0, 0},
      {R"({"msg":"SPVFUI","value":0.5})", false, 0, 0},
      {R"({"msg":"SPVFUI","paramIdx":2})", false, 0, 0},
      {R"({"msg":"SPVFUI","paramIdx":1e300,"value":0.5})", false, 0, 0},
      {R"({"msg":"SPVFUI","paramIdx":4294967296,"value":0.5})", false, 0, 0},
  };
  for (const Case& c : cases)
  {
    const auto message = DecodePageMessage(c.text);
    // ASSERT leaves the test at the first mismatch, so an empty optional is never dereferenced
    // below.
    ASSERT_EQ(message.has_value(), c.decoded) << c.text;
    if (!c.decoded)
      continue;
    // std::get throws when another alternative is held, so this line also checks which kind of
    // message was decoded.
    const auto& set = std::get<page::SetParamValue>(*message);
    EXPECT_EQ(set.paramIdx, c.paramIdx) << c.text;
    EXPECT_EQ(set.value, c.value) << c.text;
  }

  // Begin and end messages need an index and no value. A negative index is decoded as it stands,
  // so a receiver cannot take a decoded index to be in range. Null is refused, although true is
  // accepted as a number.
  const auto begin = DecodePageMessage(R"({"msg":"BPCFUI","paramIdx":-5})");
  ASSERT_TRUE(begin);
  EXPECT_EQ(std::get<page::BeginParamChange>(*begin).paramIdx, -5);
  const auto end = DecodePageMessage(R"({"msg":"EPCFUI","paramIdx":7})");
  ASSERT_TRUE(end);
  EXPECT_EQ(std::get<page::EndParamChange>(*end).paramIdx, 7);
  EXPECT_FALSE(DecodePageMessage(R"({"msg":"EPCFUI","paramIdx":null})"));
}

TEST(PageMessage, TaggedMessagePayloads)
{
  // The payload is base64, and the first three rows cover each padding: "AAEC" gives three bytes,
  // "AAE=" two and "AA==" one. Data that is missing, null or a number leaves the payload empty
  // without refusing the message, whereas both tags are required. Tags convert as indexes do:
  // 113.7 becomes 113 and false becomes 0.
  struct Case
  {
    const char* text;
    bool decoded;
    int32_t msgTag, ctrlTag;
    std::vector<uint8_t> data;
  } cases[] = {
      {R"({"msg":"SAMFUI","msgTag":110,"ctrlTag":-1,"data":"AAEC"})", true, 110, -1, {0, 1, 2}},
      {R"({"msg":"SAMFUI","msgTag":110,"ctrlTag":-1,"data":"AAE="})", true, 110, -1, {0, 1}},
      {R"({"msg":"SAMFUI","msgTag":110,"ctrlTag":-1,"data":"AA=="})", true, 110, -1, {0}},
      {R"({"msg":"SAMFUI","msgTag":113,"ctrlTag":0})", true, 113, 0, {}},
      {R"({"msg":"SAMFUI","msgTag":113,"ctrlTag":0,"data":17})", true, 113, 0, {}},
      {R"({"msg":"SAMFUI","msgTag":113,"ctrlTag":0,"data":null})", true, 113, 0, {}},
      {R"({"msg":"SAMFUI","msgTag":113.7,"ctrlTag":false})", true, 113, 0, {}},
      {R"({"msg":"SAMFUI","ctrlTag":0})", false, 0, 0, {}},
      {R"({"msg":"SAMFUI","msgTag":113})", false, 0, 0, {}},
      {R"({"msg":"SAMFUI","msgTag":"113","ctrlTag":0})", false, 0, 0, {}},
  };
  for (const Case& c : cases)
  {
    const auto message = DecodePageMessage(c.text);
    ASSERT_EQ(message.has_value(), c.decoded) << c.text;
    if (!c.decoded)
      continue;
    const auto& tagged = std::get<page::TaggedMessage>(*message);
    EXPECT_EQ(tagged.msgTag, c.msgTag) << c.text;
    EXPECT_EQ(tagged.ctrlTag, c.ctrlTag) << c.text;
    EXPECT_EQ(tagged.data, c.data) << c.text;
  }
}

// Only channel messages with 7-bit data bytes are MIDI: anything else the
// page sends is refused before an event exists.
TEST(PageMessage, MidiOutsideItsRangesIsRefused)
{
  // The rows sit around the limits. Status 239 is the last channel status, 248 is a system message
  // and 60 has no status bit. Status 400 must be tested before it is narrowed, because its low 8
  // bits are 400 - 256 = 144, a valid note-on. A data byte of 127.9 is cut to 127 and passes,
  // while 128 is refused.
  struct Case
  {
    const char* text;
    bool decoded;
    int status, data1, data2;
  } cases[] = {
      {R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":100})", true, 144, 60, 100},
      {R"({"msg":"SMMFUI","statusByte":239,"dataByte1":127.9,"dataByte2":0})", true, 239, 127, 0},
      {R"({"msg":"SMMFUI","statusByte":144,"dataByte1":200,"dataByte2":255})", false, 0, 0, 0},
      {R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":128})", false, 0, 0, 0},
      {R"({"msg":"SMMFUI","statusByte":400,"dataByte1":60,"dataByte2":1})", false, 0, 0, 0},
      {R"({"msg":"SMMFUI","statusByte":144,"dataByte1":-1,"dataByte2":1})", false, 0, 0, 0},
      {R"({"msg":"SMMFUI","statusByte":60,"dataByte1":60,"dataByte2":1})", false, 0, 0, 0},
      {R"({"msg":"SMMFUI","statusByte":248,"dataByte1":0,"dataByte2":0})", false, 0, 0, 0},
      {R"({"msg":"SMMFUI","statusByte":1e30,"dataByte1":0,"dataByte2":0})", false, 0, 0, 0},
      {R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60})", false, 0, 0, 0},
      {R"({"msg":"SMMFUI","statusByte":"144","dataByte1":60,"dataByte2":1})", false, 0, 0, 0},
  };
  for (const Case& c : cases)
  {
    const auto message = DecodePageMessage(c.text);
    ASSERT_EQ(message.has_value(), c.decoded) << c.text;
    if (!c.decoded)
      continue;
    const MidiMessage& midi = std::get<page::Midi>(*message).message;
    // The page's message carries no timing, so the event is placed at offset 0.
    EXPECT_EQ(midi.sampleOffset, 0);
    EXPECT_EQ(midi.status, c.status) << c.text;
    EXPECT_EQ(midi.data1, c.data1) << c.text;
    EXPECT_EQ(midi.data2, c.data2) << c.text;
  }
}

TEST(PageMessage, KeyMessages)
{
  // An unmapped key still decodes: 186 gives virtual key 0 and keeps its text ";". Text is cut to
  // four bytes, so "Shift" arrives as "Shif". The flags are strict: isUp given as 1 or a missing S
  // refuses the whole message.
  struct Case
  {
    const char* text;
    bool decoded;
    int32_t virtualKey;
    const char* utf8;
    bool isUp;
  } cases[] = {
      {R"({"msg":"SKPFUI","keyCode":97,"utf8":"1","S":false,"C":false,"A":false,"isUp":false})", true, 49, "1", false},
      {R"({"msg":"SKPFUI","keyCode":112,"utf8":"F1","S":false,"C":false,"A":false,"isUp":true})", true, 112, "F1",
       true},
      {R"({"msg":"SKPFUI","keyCode":186,"utf8":";","S":false,"C":false,"A":false,"isUp":false})", true, 0, ";", false},
      {R"({"msg":"SKPFUI","keyCode":65,"utf8":"Shift","S":true,"C":false,"A":false,"isUp":false})", true, 65, "Shif",
       false},
      {R"({"msg":"SKPFUI","keyCode":true,"utf8":"","S":false,"C":false,"A":false,"isUp":false})", true, 0, "", false},
      {R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":1})", false, 0, "", false},
      {R"({"msg":"SKPFUI","keyCode":32,"utf8":7,"S":false,"C":false,"A":false,"isUp":false})", false, 0, "", false},
      {R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","C":false,"A":false,"isUp":false})", false, 0, "", false},
      {R"({"msg":"SKPFUI","keyCode":"32","utf8":" ","S":false,"C":false,"A":false,"isUp":false})", false, 0, "", false},
  };
  for (const Case& c : cases)
  {
    const auto message = DecodePageMessage(c.text);
    ASSERT_EQ(message.has_value(), c.decoded) << c.text;
    if (!c.decoded)
      continue;
    const auto& key = std::get<page::Key>(*message);
    EXPECT_EQ(key.keyPress.virtualKey, c.virtualKey) << c.text;
    EXPECT_STREQ(key.keyPress.utf8, c.utf8) << c.text;
    // Index 4 must hold the terminator even when four bytes of text fill the places before it, as
    // with "Shif".
    EXPECT_EQ(key.keyPress.utf8[4], '\0');
    EXPECT_EQ(key.isUp, c.isUp) << c.text;
  }
  // Only C is false here, so mixing it up with S or A would show.
  const auto modifiers =
      DecodePageMessage(R"({"msg":"SKPFUI","keyCode":65,"utf8":"A","S":true,"C":false,"A":true,"isUp":false})");
  ASSERT_TRUE(modifiers);
  const KeyPress& key = std::get<page::Key>(*modifiers).keyPress;
  EXPECT_TRUE(key.shift);
  EXPECT_FALSE(key.ctrl);
  EXPECT_TRUE(key.alt);
}

TEST(MapKeyCode, MappedSetKeepsItsCodeKeypadBecomesDigits)
{
  // Pairs of codes straddle the edges of the mapped ranges, such as 57 and 58, 90 and 91, or 123
  // and 124; a code outside them gives 0. Keypad codes 96 to 105 move down by 48 onto the digits,
  // so 97 becomes 49 and 105 becomes 57.
  struct Case
  {
    int32_t code, key;
  } cases[] = {{8, 8},   {9, 9},     {13, 13},   {16, 16}, {20, 20}, {27, 27}, {32, 32},  {40, 40},
               {41, 0},  {44, 0},    {45, 45},   {46, 46}, {47, 0},  {48, 48}, {57, 57},  {58, 0},
               {64, 0},  {65, 65},   {90, 90},   {91, 0},  {96, 48}, {97, 49}, {105, 57}, {106, 0},
               {111, 0}, {112, 112}, {123, 123}, {124, 0}, {186, 0}, {-1, 0},  {10, 0},   {21, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(MapKeyCode(c.code), c.key) << c.code;
}

TEST(PageMessage, DeeplyNestedTextIsDroppedWithoutExhaustingTheStack)
{
  // The nesting is 100,000 arrays deep, enough to endanger the stack of a parser that recurses
  // once per level. The text is refused, and the test passes only if the decoder returns at all.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(DecodePageMessage(deep));
  // The same nesting under a key the message does not use must not spoil it: the name and both
  // tags are present, so it still decodes.
  const std::string inObject = "{\"msg\":\"SAMFUI\",\"msgTag\":1,\"ctrlTag\":2,\"x\":" + deep + "}";
  EXPECT_TRUE(DecodePageMessage(inObject));
}
