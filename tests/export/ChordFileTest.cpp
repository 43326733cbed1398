/*
 * Checks the chord-to-MIDI-file builder byte for byte, then the function that puts the same bytes
 * on disk. The in-memory tests assemble an expected file from a header, a tempo event, note events
 * and an end-of-track event, and compare it whole with the result of BuildChordFile. The on-disk
 * tests run inside a simulation whose temporary folder takes the output, and use BuildChordFile as
 * the reference for what WriteChordFile leaves there.
 */
#include "export/WriteChordFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/sim/Simulation.h"

namespace
{

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Ends right after the MTrk tag, so the four big-endian track length bytes must come next. The
// division 0x01, 0xE0 is 480 ticks per quarter note.
const Bytes kHeader{0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 0x4D, 0x54, 0x72, 0x6B};
// 0x07A120 is 500000 microseconds per quarter note, which is 120 beats per minute.
const Bytes kTempo{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
const Bytes kEnd{0x00, 0xFF, 0x2F, 0x00};

Bytes Concat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(ChordFile, ThreeNotesGiveTheFiftyEightByteExample)
{
  // The track length 0x24 is 36: 7 tempo bytes, three note-ons of 4, a first note-off of 5, two
  // more of 4, and 4 for the end. With the 22 bytes in front that makes 58. The first note-off is
  // longer because its delta 0x83, 0x60 is 3 * 128 + 96 = 480 ticks.
  const Bytes expected{0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x01, 0xE0, 0x4D,
                       0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x24, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00,
                       0x90, 0x3C, 0x64, 0x00, 0x90, 0x40, 0x64, 0x00, 0x90, 0x43, 0x64, 0x83, 0x60, 0x80, 0x3C,
                       0x40, 0x00, 0x80, 0x40, 0x40, 0x00, 0x80, 0x43, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  const std::uint8_t notes[] = {60, 64, 67};
  EXPECT_EQ(BuildChordFile(notes, 3), expected);
}

TEST(ChordFile, NoteListsAreWrittenInOrderWithTheirOwnStatusBytes)
{
  struct Case
  {
    const char* what;
    Bytes notes;
    Bytes track; // after the tempo event, before the end of track
  };
  const Case cases[] = {
      {"one note", {60}, {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 64}},
      {"repeated note",
       {60, 60},
       {0x00, 0x90, 60, 100, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 64, 0x00, 0x80, 60, 64}},
      {"high bit dropped", {200}, {0x00, 0x90, 72, 100, 0x83, 0x60, 0x80, 72, 64}},
      {"note 127 and 128",
       {127, 128},
       {0x00, 0x90, 127, 100, 0x00, 0x90, 0, 100, 0x83, 0x60, 0x80, 127, 64, 0x00, 0x80, 0, 64}},
  };
  for (const Case& c : cases)
  {
    const Bytes body = Concat({kTempo, c.track, kEnd});
    // One byte is enough here: the longest track in the table has 7 + 17 + 4 = 28 bytes.
    const auto length = static_cast<std::uint8_t>(body.size());
    EXPECT_EQ(BuildChordFile(c.notes.data(), c.notes.size()), Concat({kHeader, {0, 0, 0, length}, body})) << c.what;
  }
  const std::uint8_t one = 60;
  const Bytes file = BuildChordFile(&one, 1);
  EXPECT_EQ(file.size(), 42u);
  // 7 for the tempo, 9 for the note and 4 for the end; the 22 bytes in front bring the file to 42.
  EXPECT_EQ(file[21], 20); // track length
}

TEST(ChordFile, SizeFollowsTheNoteCountWithinOneToThirtyTwo)
{
  std::vector<std::uint8_t> notes(40, 64);
  EXPECT_TRUE(BuildChordFile(notes.data(), 0).empty());
  EXPECT_TRUE(BuildChordFile(notes.data(), 33).empty());
  EXPECT_TRUE(BuildChordFile(nullptr, 3).empty());
  const Bytes full = BuildChordFile(notes.data(), 32);
  // Each note costs 8 bytes. The fixed 34 are 22 in front, 7 for the tempo, 4 for the end and 1
  // for the second delta byte of the first note-off.
  EXPECT_EQ(full.size(), 8u * 32 + 34);
  // The length is 268, or 0x010C, so this case also covers a carry into the second-lowest length
  // byte.
  EXPECT_EQ(full[20] * 256 + full[21], 8 * 32 + 12);
}

struct ChordFileOnDisk : ::testing::Test
{
  platform::sim::Simulation sim;
};

TEST_F(ChordFileOnDisk, IsWrittenInTheTemporaryFolderAndReplacedByTheNextChord)
{
  const std::uint8_t first[] = {60, 64, 67};
  const std::string path = WriteChordFile(first, 3);
  EXPECT_EQ(path, sim.folders.TempFolder() + "LyraNexus accord.mid");
  EXPECT_EQ(ReadFile(path), BuildChordFile(first, 3));

  // The second file is shorter, 42 bytes after 58, so leftovers of the first would show in the
  // comparison.
  const std::uint8_t second[] = {48};
  EXPECT_EQ(WriteChordFile(second, 1), path);
  EXPECT_EQ(ReadFile(path), BuildChordFile(second, 1));
}

TEST_F(ChordFileOnDisk, NothingIsWrittenForABadCountOrAnUnwritableFolder)
{
  const std::uint8_t notes[33] = {};
  EXPECT_EQ(WriteChordFile(notes, 0), "");
  EXPECT_EQ(WriteChordFile(notes, 33), "");
  // Has to come before the folder is changed, because the path is built from the current setting.
  EXPECT_FALSE(std::filesystem::exists(sim.folders.TempFolder() + "LyraNexus accord.mid"));

  sim.folders.SetTempFolder(sim.Root() + "/missing/");
  EXPECT_EQ(WriteChordFile(notes, 1), "");
  sim.folders.SetTempFolder("");
  EXPECT_EQ(WriteChordFile(notes, 1), "");
}

} // namespace
