// The JSON song converter: key names, the events a note and a pedal hold
// become, their order, the song length rule, the image bytes and the errors.

#include "SongJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// Checks the conversion of song text into timed MIDI events and a binary image. ParseKeyName is
// tested alone, then ConvertSongJson through what it returns: the ordered records, the song
// length, the image bytes, or an error with no image. Expected events and bytes are written out by
// hand, so a change in ordering, defaults or layout shows up here. The last test works at the edge
// of the largest image accepted.
TEST(SongJson, KeyNames)
{
  struct Case
  {
    const char* name;
    // The MIDI key, or -1 for a refused name. An octave starts at 12 * (octave + 1), so C4 is 60
    // and E#3 is 48 + 4 + 1 = 53. G#9 would be 128 and Cb-1 would fall below 0, so both are
    // refused.
    int key;
  } cases[] = {{"C4", 60},  {"c4", 60},  {"C#4", 61}, {"Db4", 61}, {"A4", 69},   {"B3", 59},
               {"Cb4", 59}, {"C-1", 0},  {"G9", 127}, {"G#9", -1}, {"Cb-1", -1}, {"H4", -1},
               {"C", -1},   {"C10", -1}, {"C-2", -1}, {"", -1},    {"E#3", 53}};
  for (const Case& c : cases)
    EXPECT_EQ(ParseKeyName(c.name), c.key) << c.name;
}

TEST(SongJson, NotesAndPedalBecomeOrderedEvents)
{
  // The later note is listed first, so the expected order can only come from sorting. Channel 2
  // becomes the low digit 1 of the status byte, as in 0x91.
  SongConversion song = ConvertSongJson(R"({"notes": [
      {"start": 1, "length": 1, "key": "D4", "velocity": 80, "channel": 2},
      {"start": 0, "length": 1, "key": 60}],
    "pedal": [{"start": 1, "length": 0.5}]})");
  ASSERT_TRUE(song.ok) << song.error;
  EXPECT_EQ(song.length, 2.0); // the last end
  struct Want
  {
    double beat;
    uint8_t status, data1, data2;
  } want[] = {
      {0.0, 0x90, 60, 100},                                          // default velocity and channel
      {1.0, 0x80, 60, 0},                                            // at one beat: the release first,
      {1.0, 0xB0, 64, 127},                                          // then the pedal,
      {1.0, 0x91, 62, 80},                                           // then the new note
      {1.5, 0xB0, 64, 0},   {std::nextafter(2.0, 0.0), 0x81, 62, 0}, // ends at the length: just before it
  };
  // Asserted, not expected, because the loop below indexes records by the size of the table.
  ASSERT_EQ(song.records.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i)
  {
    // Exact comparison is intended: the final release must be the very last double below 2.0,
    // which keeps it inside the song.
    EXPECT_EQ(song.records[i].beat, want[i].beat) << i;
    EXPECT_EQ(song.records[i].status, want[i].status) << i;
    EXPECT_EQ(song.records[i].data1, want[i].data1) << i;
    EXPECT_EQ(song.records[i].data2, want[i].data2) << i;
  }
}

TEST(SongJson, ImageBytes)
{
  SongConversion song = ConvertSongJson(R"({"length": 4, "notes": [{"start": 0.5, "length": 1, "key": 64}]})");
  ASSERT_TRUE(song.ok) << song.error;
  const std::vector<uint8_t>& image = song.image;
  // A 16-byte header, then 12 bytes for each event. One note makes two events, so 16 + 24 = 40
  // bytes.
  ASSERT_EQ(image.size(), 16u + 2 * 12);
  EXPECT_EQ(std::memcmp(image.data(), "LNP1", 4), 0);
  // The count is a 4-byte little-endian integer and the length an 8-byte little-endian double,
  // filling header bytes 4 to 15.
  const uint8_t countAndLength[] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x40}; // 2, 4.0
  EXPECT_EQ(std::memcmp(image.data() + 4, countAndLength, 12), 0);
  // An 8-byte beat, then status, key, velocity and a zero byte.
  const uint8_t first[] = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0x90, 64, 100, 0}; // 0.5, note-on
  EXPECT_EQ(std::memcmp(image.data() + 16, first, 12), 0);
  // The second record starts at 16 + 12 = 28, and its beat is the note's end, 0.5 + 1.
  const uint8_t second[] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x80, 64, 0, 0}; // 1.5, note-off
  EXPECT_EQ(std::memcmp(image.data() + 28, second, 12), 0);
}

TEST(SongJson, EmptySongIsAccepted)
{
  SongConversion song = ConvertSongJson(R"({"length": 4, "notes": []})");
  ASSERT_TRUE(song.ok) << song.error;
  // With no events the image is the header alone, and the given length is kept.
  EXPECT_EQ(song.image.size(), 16u);
  EXPECT_EQ(song.length, 4.0);
}

TEST(SongJson, Errors)
{
  struct Case
  {
    const char* text;
    // Matched anywhere in the message, so wording around it may change. Entries such as notes[0]
    // also pin down which item is blamed.
    const char* error; // a part of the message
  } cases[] = {
      {"{", "not valid JSON"},
      {"[1]", "must be a JSON object"},
      {"{}", "\"notes\" must be a list"},
      {R"({"notes": [], "tempo": 120})", "unknown field \"tempo\""},
      {R"({"notes": [{"start": 0, "length": 1}]})", "notes[0]: missing \"key\""},
      {R"({"notes": [{"start": 0, "key": 60}]})", "notes[0]: missing \"length\""},
      {R"({"notes": [{"start": 0, "length": 1, "key": 60, "velocty": 9}]})", "unknown field \"velocty\""},
      {R"({"notes": [{"start": -1, "length": 1, "key": 60}]})", "\"start\" must be from 0"},
      {R"({"notes": [{"start": 0, "length": 0, "key": 60}]})", "\"length\" must be more than 0"},
      {R"({"notes": [{"start": 0, "length": 1, "key": 128}]})", "\"key\" must be from 0 to 127"},
      {R"({"notes": [{"start": 0, "length": 1, "key": "X9"}]})", "is not a key name"},
      {R"({"notes": [{"start": 0, "length": 1, "key": 60, "velocity": 0}]})", "\"velocity\" must be from 1 to 127"},
      {R"({"notes": [{"start": 0, "length": 1, "key": 60, "channel": 17}]})", "\"channel\" must be from 1 to 16"},
      {R"({"notes": [{"start": 0, "length": 1, "key": 60, "channel": 1.5}]})", "\"channel\" must be a whole number"},
      {R"({"notes": [{"start": "0", "length": 1, "key": 60}]})", "\"start\" must be a number"},
      {R"({"notes": [{"start": 9999999.5, "length": 1, "key": 60}]})", "must end by beat 10000000"},
      {R"({"length": 2, "notes": [{"start": 1, "length": 2, "key": 60}]})", "cuts off"},
      {R"({"length": 1, "notes": [{"start": 1, "length": 2, "key": 60}]})", "cuts off"},
      {R"({"notes": [], "pedal": [{"start": 0}]})", "pedal[0]: missing \"length\""},
      {R"({"notes": [], "pedal": {}})", "\"pedal\" must be a list"},
      {R"({"length": -1, "notes": []})", "\"length\" must be from 0"},
  };
  for (const Case& c : cases)
  {
    SongConversion song = ConvertSongJson(c.text);
    EXPECT_FALSE(song.ok) << c.text;
    EXPECT_NE(song.error.find(c.error), std::string::npos) << c.text << " -> " << song.error;
    // A refused song must leave no partial image behind.
    EXPECT_TRUE(song.image.empty());
  }
}

// A song the plug-in would refuse is refused with a clear error, before any
// note is read: 2,796,202 notes make a 67,108,864-byte image.
TEST(SongJson, ASongLargerThanThePluginTakesIsRefused)
{
  // Each note is a bare 0, not an object, which keeps the text at about two bytes a note and makes
  // any attempt to read a note fail.
  auto SongOf = [](size_t notes) {
    std::string text = R"({"notes": [)";
    for (size_t i = 0; i < notes; ++i)
      text += i ? ",0" : "0";
    return text + "]}";
  };
  // Each note counts as two 12-byte events: 16 + 2796202 * 24 = 67108864, one byte over the limit.
  SongConversion over = ConvertSongJson(SongOf(2796202));
  EXPECT_FALSE(over.ok);
  EXPECT_NE(over.error.find("67108864 bytes; the plug-in takes at most 67108863"), std::string::npos) << over.error;
  EXPECT_TRUE(over.image.empty());

  // One note fewer gives 67108840 bytes, so the size check passes and the error comes from the
  // first note instead.
  SongConversion atLimit = ConvertSongJson(SongOf(2796201)); // fits: the notes themselves are read, and wrong
  EXPECT_NE(atLimit.error.find("notes[0]: a note must be an object"), std::string::npos) << atLimit.error;
}

} // namespace
