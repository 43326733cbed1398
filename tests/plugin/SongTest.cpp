/*
 * These tests pin down how DecodeSong turns the bytes of a song image into a Song. Images come
 * from MakeSongImage, which lays out a 16-byte header followed by one 12-byte record per event,
 * and a refused image shows as a null result. The header cases check magic, sizes, length and
 * event count; the others check which records are dropped, how data bytes are masked and how the
 * rest are ordered. Where order matters, data1 serves as a tag that tells which input record ended
 * up in which place.
 */
#include "plugin/Song.h"
#include "SongImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
// Many callers pass a temporary image that is gone before they look at the song, so these tests
// also rely on the song holding its own bytes.
std::unique_ptr<Song> Decode(const std::vector<uint8_t>& image)
{
  return DecodeSong(image.data(), int32_t(image.size()));
}
} // namespace

TEST(DecodeSong, EmptySongIsAccepted)
{
  auto song = Decode(MakeSongImage(4.0, {}));
  ASSERT_TRUE(song);
  EXPECT_TRUE(song->events.empty());
  EXPECT_EQ(song->length, 4.0);
  // The header alone: 4 bytes of magic, 4 of event count and 8 of length.
  EXPECT_EQ(song->raw.size(), 16u);
}

TEST(DecodeSong, RejectsMalformedHeaders)
{
  std::vector<uint8_t> badMagic = MakeSongImage(4.0, {});
  badMagic[3] = '2';
  std::vector<uint8_t> shortImage = MakeSongImage(4.0, {});
  // 15 bytes are left, one short of a full header.
  shortImage.pop_back();
  // The size is plausible here, so only the null pointer can cause the refusal.
  EXPECT_FALSE(DecodeSong(nullptr, 16));
  EXPECT_FALSE(Decode(badMagic));
  EXPECT_FALSE(DecodeSong(shortImage.data(), int32_t(shortImage.size())));
  auto image = MakeSongImage(4.0, {});
  EXPECT_FALSE(DecodeSong(image.data(), -1));
}

TEST(DecodeSong, LengthRange)
{
  // Both ends of the range, 0 and 10000000, are accepted. NaN needs its own case because every
  // ordered comparison with it is false, so a check written as "too small or too large" would let
  // it through.
  struct Case
  {
    double length;
    bool accepted;
  } cases[] = {{-1.0, false},
               {10000000.5, false},
               {std::numeric_limits<double>::quiet_NaN(), false},
               {std::numeric_limits<double>::infinity(), false},
               {10000000.0, true},
               {0.0, true}};
  for (const auto& c : cases)
    EXPECT_EQ(bool(Decode(MakeSongImage(c.length, {}))), c.accepted) << c.length;
}

TEST(DecodeSong, EventCountMustFitThePayload)
{
  auto image = MakeSongImage(4.0, {{0, 0x90, 1, 1}, {1, 0x80, 1, 0}});
  // 16 header bytes plus 2 records of 12.
  ASSERT_EQ(image.size(), 40u);
  EXPECT_TRUE(DecodeSong(image.data(), 40));
  EXPECT_FALSE(DecodeSong(image.data(), 39));

  // A count near 2^32 must not wrap around into a small size.
  auto huge = MakeSongImage(4.0, {{0, 0x90, 1, 1}}, 0xFFFFFFFF);
  // In 32 bits, 16 + 12 * 0xFFFFFFFF wraps to 4, which would seem to fit this 28-byte image.
  EXPECT_FALSE(Decode(huge));
  auto wraps = MakeSongImage(4.0, {{0, 0x90, 1, 1}}, 0x15555556); // 12 * N wraps to 8 in 32 bits
  // The wrapped size of 8 is less than the 12 payload bytes present, so only a wider calculation
  // sees that the records are missing.
  EXPECT_FALSE(Decode(wraps));
}

TEST(DecodeSong, DropsOutOfRangeBeatsAndMasksDataBytes)
{
  auto song = Decode(MakeSongImage(8.0, {{0.5, 0x91, 60, 100},
                                         {-0.5, 0x90, 61, 100},
                                         {std::numeric_limits<double>::quiet_NaN(), 0x90, 62, 100},
                                         {10000000.5, 0x90, 63, 100},
                                         {1.0, 0x90, 0xC8, 0xFF},
                                         {9.0, 0x90, 64, 100}})); // at or beyond the length: stored, never played
  ASSERT_TRUE(song);
  // Three of the six records go: the negative beat, the NaN and the one above the largest beat.
  // They are dropped singly, without refusing the song.
  ASSERT_EQ(song->events.size(), 3u);
  EXPECT_EQ(song->events[0].data1, 60);
  EXPECT_EQ(song->events[0].status, 0x91);
  // 0xC8 & 0x7F is 0x48: the top bit is cleared, the value is not clamped to 127.
  EXPECT_EQ(song->events[1].data1, 0x48);
  EXPECT_EQ(song->events[1].data2, 0x7F);
  EXPECT_EQ(song->events[2].beat, 9.0);
}

TEST(DecodeSong, StableSortKeepsPayloadOrderOnEqualBeats)
{
  auto song = Decode(MakeSongImage(4.0, {{2.0, 0x90, 1, 1}, {1.0, 0x80, 5, 0}, {1.0, 0x90, 5, 90}}));
  ASSERT_TRUE(song);
  ASSERT_EQ(song->events.size(), 3u);
  // The note-off at beat 1.0 came before the note-on of the same key in the payload. Swapping them
  // would end the new note as soon as it starts.
  EXPECT_EQ(song->events[0].status, 0x80);
  EXPECT_EQ(song->events[1].status, 0x90);
  EXPECT_EQ(song->events[2].beat, 2.0);
  // Of several events on the same beat the first index is returned; past the last event the result
  // is the event count, 3 here.
  EXPECT_EQ(song->FirstEventAtOrAfter(1.0), 0u);
  EXPECT_EQ(song->FirstEventAtOrAfter(1.5), 2u);
  EXPECT_EQ(song->FirstEventAtOrAfter(2.5), 3u);
}

TEST(DecodeSong, EveryPositionOfAStrangeBeatInALongerSong)
{
  // A longer ordered song with one strange beat put at each position in
  // turn: the result is the in-range records, stably sorted.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double strange[] = {-1.0, -0.0, kNaN,        -kNaN, kInf, -kInf, std::nextafter(kMaxSongBeat, kInf),
                            0.0,  0.75, kMaxSongBeat};
  std::vector<SongImageEvent> ordered;
  // data1 is the record's original index, so it still identifies the record after sorting.
  for (int i = 0; i < 13; ++i)
    ordered.push_back({0.5 * i, 0x90, uint8_t(i), 100});
  for (double beat : strange)
  {
    for (size_t at = 0; at < ordered.size(); ++at)
    {
      std::vector<SongImageEvent> records = ordered;
      // For example, 0.75 put at index 6 must move forward between beats 0.5 and 1.0, giving the
      // order 0, 1, 6, 2, 3 and so on.
      records[at].beat = beat;
      std::vector<SongImageEvent> expected;
      for (const auto& r : records)
        if (r.beat >= 0.0 && r.beat <= kMaxSongBeat)
          expected.push_back(r);
      // Filtering has to come first: a NaN would break the strict weak ordering that stable_sort
      // requires.
      std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.beat < b.beat; });
      auto song = Decode(MakeSongImage(8.0, records));
      ASSERT_TRUE(song);
      ASSERT_EQ(song->events.size(), expected.size()) << beat << " at " << at;
      for (size_t i = 0; i < expected.size(); ++i)
      {
        EXPECT_EQ(song->events[i].data1, expected[i].data1) << beat << " at " << at;
        EXPECT_EQ(song->events[i].beat, expected[i].beat) << beat << " at " << at;
      }
    }
  }
}

TEST(DecodeSong, OrderedSongsMaskDataBytesAndIgnoreTheReservedByte)
{
  const std::vector<SongImageEvent> records = {
      {0.0, 0xB3, 64, 127},    {0.5, 0x90, 0xC8, 0xFF}, {0.5, 0xFF, 0x80, 0x80}, {1.0, 0x80, 0xFF, 0x7F},
      {1.0, 0x00, 0x01, 0xFE}, {2.0, 0x90, 0x9F, 0},    {3.0, 0xE0, 0xFF, 0xFF}};
  auto image = MakeSongImage(8.0, records);
  // The reserved byte is the last of each 12-byte record, so record 1 has it at 16 + 12 + 11 = 39.
  for (size_t i = 0; i < records.size(); ++i)
    image[16 + 12 * i + 11] = uint8_t(0xA5 + i); // reserved bytes
  auto song = Decode(image);
  ASSERT_TRUE(song);
  ASSERT_EQ(song->events.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i)
  {
    const SongEvent& e = song->events[i];
    // Status is compared unmasked, even for 0x00 and 0xFF; only the two data bytes lose their top
    // bit.
    EXPECT_EQ((std::array<double, 4>{e.beat, double(e.status), double(e.data1), double(e.data2)}),
              (std::array<double, 4>{records[i].beat, double(records[i].status), double(records[i].data1 & 0x7F),
                                     double(records[i].data2 & 0x7F)}))
        << i;
  }
}

TEST(DecodeSong, TrailingBytesAreKeptInRaw)
{
  auto image = MakeSongImage(4.0, {{0, 0x90, 60, 100}});
  // The count field still says 1, so these bytes must not be taken for another event.
  image.insert(image.end(), {1, 2, 3, 4});
  auto song = Decode(image);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->events.size(), 1u);
  EXPECT_EQ(song->raw, image);
}

TEST(DecodeSong, OrderIsRestoredWhereverItBreaks)
{
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Order has to be judged between kept records only. With beats 2, -1, 1 the middle one is
  // dropped, and 1 must still be seen as earlier than 2, giving keys 3, 1. An early event goes
  // after those already on its beat: beats 0, 1, 2, 1 give keys 1, 2, 4, 3.
  struct Case
  {
    const char* what;
    std::vector<SongImageEvent> records;
    std::vector<uint8_t> keys; // data1 of the decoded events, in order
  } cases[] = {
      {"in order with equal beats", {{0, 0x90, 1, 1}, {1, 0x80, 1, 0}, {1, 0x90, 2, 1}, {3, 0x80, 2, 0}}, {1, 1, 2, 2}},
      {"only the last event is early",
       {{0, 0x90, 1, 1}, {1, 0x90, 2, 1}, {2, 0x90, 3, 1}, {1, 0x80, 4, 0}},
       {1, 2, 4, 3}},
      {"a dropped beat between ordered events", {{1, 0x90, 1, 1}, {-1, 0x90, 2, 1}, {1, 0x90, 3, 1}}, {1, 3}},
      {"a dropped beat hides no disorder", {{2, 0x90, 1, 1}, {-1, 0x90, 2, 1}, {1, 0x90, 3, 1}}, {3, 1}},
      {"negative zero is beat zero", {{0.5, 0x90, 1, 1}, {-0.0, 0x90, 2, 1}, {0.0, 0x90, 3, 1}}, {2, 3, 1}},
      {"NaN between ordered beats", {{0, 0x90, 1, 1}, {kNaN, 0x90, 2, 1}, {1, 0x90, 3, 1}}, {1, 3}},
      {"infinity after ordered beats", {{0, 0x90, 1, 1}, {1, 0x90, 2, 1}, {kInf, 0x90, 3, 1}}, {1, 2}},
      {"the largest beat is kept", {{1, 0x90, 1, 1}, {kMaxSongBeat, 0x90, 2, 1}}, {1, 2}},
      {"just above the largest beat", {{1, 0x90, 1, 1}, {std::nextafter(kMaxSongBeat, kInf), 0x90, 2, 1}}, {1}},
      {"a negative first beat", {{-2, 0x90, 1, 1}, {1, 0x90, 2, 1}}, {2}},
  };
  for (const Case& c : cases)
  {
    auto song = Decode(MakeSongImage(4.0, c.records));
    ASSERT_TRUE(song) << c.what;
    std::vector<uint8_t> keys;
    for (const SongEvent& e : song->events)
      keys.push_back(e.data1);
    EXPECT_EQ(keys, c.keys) << c.what;
  }
}
