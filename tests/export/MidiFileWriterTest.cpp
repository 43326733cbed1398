// The shared Standard MIDI File writer at its limits: the widest delta a
// variable-length quantity holds, and data bytes that keep seven bits.

#include "export/MidiFileWriter.h"

#include <gtest/gtest.h>

namespace
{

// The track bytes after the 22-byte header and track header.
std::vector<std::uint8_t> TrackOf(const std::vector<std::uint8_t>& file)
{
  return std::vector<std::uint8_t>(file.begin() + 22, file.end());
}

TEST(MidiFileWriter, DeltasAndDataBytesAtTheirLimits)
{
  MidiFileWriter writer(96);
  writer.ChannelEvent(0x0FFFFFFF, 0x90, 0xBC, 0xFF); // four delta bytes; data cut to seven bits
  writer.ChannelEvent(0x10000080, 0xC3, 7, 99);      // only the low 28 bits of a delta count
  writer.ChannelEvent(127, 0xD0, 0x81, 5);           // one data byte
  const std::vector<std::uint8_t> file = writer.Finish();

  const std::vector<std::uint8_t> header = {'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
                                            1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, 18};
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 22), header);
  EXPECT_EQ(TrackOf(file), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x7F, //
                                                      0x81, 0x00, 0xC3, 0x07,                   //
                                                      0x7F, 0xD0, 0x01,                         //
                                                      0x00, 0xFF, 0x2F, 0x00}));
}

} // namespace
