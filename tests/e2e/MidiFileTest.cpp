// The renderer's MIDI file: read back with the independent reader.

#include "MidiFile.h"
#include "e2e/MidiFileReader.h"

#include <gtest/gtest.h>

namespace
{

TEST(MidiFile, HeaderTempoAndEventsReadBack)
{
  // 120 bpm at 48000 Hz: 24000 samples per beat, 25 samples per tick.
  std::vector<TimedMidi> events = {
      {0, 0x90, 60, 100},     {12000, 0xB1, 64, 127}, {24000, 0x80, 60, 0},
      {24000, 0xC2, 5, 0},    {24001, 0xE0, 0, 64}, // rounds to the same tick
      {2400000, 0x90, 61, 1},                       // a delta that needs three bytes
      {2400010, 0xF0, 1, 2},                        // system messages are left out
  };
  e2e::MidiFileContents file = e2e::ReadMidiFile(BuildMidiFile(events, 120.0, 48000.0));
  ASSERT_TRUE(file.ok) << file.error;
  EXPECT_EQ(file.format, 0);
  EXPECT_EQ(file.trackCount, 1);
  EXPECT_EQ(file.division, 960);
  const auto& track = file.tracks.at(0);
  ASSERT_EQ(track.size(), 9u);
  EXPECT_EQ(track[0].metaType, 0x51);
  EXPECT_EQ(track[0].data, (std::vector<uint8_t>{0x07, 0xA1, 0x20})); // 500000 us per beat
  EXPECT_EQ(track[1].metaType, 0x58);
  EXPECT_EQ(track[1].data, (std::vector<uint8_t>{4, 2, 24, 8}));
  struct Want
  {
    int64_t tick;
    uint8_t status;
    std::vector<uint8_t> data;
  } want[] = {{0, 0x90, {60, 100}}, {480, 0xB1, {64, 127}}, {960, 0x80, {60, 0}},
              {960, 0xC2, {5}},     {960, 0xE0, {0, 64}},   {96000, 0x90, {61, 1}}};
  for (size_t i = 0; i < std::size(want); ++i)
  {
    EXPECT_EQ(track[i + 2].tick, want[i].tick) << i;
    EXPECT_EQ(track[i + 2].status, want[i].status) << i;
    EXPECT_EQ(track[i + 2].data, want[i].data) << i;
  }
  EXPECT_EQ(track.back().metaType, 0x2F);
}

TEST(MidiFile, EventsAreWrittenInSampleOrder)
{
  std::vector<TimedMidi> events = {{48000, 0x90, 1, 1}, {0, 0x90, 2, 2}, {48000, 0x80, 3, 0}};
  e2e::MidiFileContents file = e2e::ReadMidiFile(BuildMidiFile(events, 90.0, 44100.0));
  ASSERT_TRUE(file.ok) << file.error;
  const auto& track = file.tracks.at(0);
  ASSERT_EQ(track.size(), 6u);
  EXPECT_EQ(track[2].data[0], 2);
  EXPECT_EQ(track[3].data[0], 1); // equal samples keep their order
  EXPECT_EQ(track[4].data[0], 3);
  EXPECT_EQ(track[3].tick, SampleToTick(48000, 90.0, 44100.0));
  EXPECT_EQ(track[3].tick, 1567); // 48000 / 44100 s x 1.5 beats/s x 960 = 1567.3
}

TEST(MidiFile, EmptyRenderIsAValidFile)
{
  e2e::MidiFileContents file = e2e::ReadMidiFile(BuildMidiFile({}, 120.0, 48000.0));
  ASSERT_TRUE(file.ok) << file.error;
  EXPECT_EQ(file.tracks.at(0).size(), 3u); // tempo, time signature, end of track
}

} // namespace
