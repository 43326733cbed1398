#include "export/MidiFileWriter.h"

#include <iterator>

namespace
{

void PutBig(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

} // namespace

MidiFileWriter::MidiFileWriter(std::uint16_t division) : ticksPerQuarter(division) {}

// MIDI variable-length quantity: seven bits a byte, most significant group
// first, the high bit on every byte but the last (at most four bytes).
void MidiFileWriter::PutDelta(std::uint32_t delta)
{
  delta &= 0x0FFFFFFF;
  std::uint8_t groups[4];
  int n = 0;
  do
  {
    groups[n++] = static_cast<std::uint8_t>(delta & 0x7F);
    delta >>= 7;
  } while (delta != 0 && n < 4);
  while (n > 1)
    track.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
  track.push_back(groups[0]);
}

void MidiFileWriter::Tempo(std::uint32_t delta, std::uint32_t microsPerQuarter)
{
  PutDelta(delta);
  track.insert(track.end(), {0xFF, 0x51, 0x03});
  PutBig(track, microsPerQuarter & 0xFFFFFF, 3);
}

void MidiFileWriter::TimeSignature(std::uint32_t delta, std::uint8_t numerator, std::uint8_t denominatorPower,
                                   std::uint8_t clocksPerClick, std::uint8_t thirtySecondsPerQuarter)
{
  PutDelta(delta);
  track.insert(track.end(), {0xFF, 0x58, 0x04, numerator, denominatorPower, clocksPerClick, thirtySecondsPerQuarter});
}

void MidiFileWriter::ChannelEvent(std::uint32_t delta, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
  PutDelta(delta);
  track.push_back(status);
  track.push_back(data1 & 0x7F);
  const std::uint8_t kind = status & 0xF0;
  if (kind != 0xC0 && kind != 0xD0)
    track.push_back(data2 & 0x7F);
}

std::vector<std::uint8_t> MidiFileWriter::Finish() const
{
  static constexpr std::uint8_t kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
  // The header chunk and the track chunk's header, built with push_back only:
  // GCC 12 misreads a braced-list insert into a freshly reserved vector as an
  // overflow.
  std::vector<std::uint8_t> file;
  file.reserve(22 + track.size() + sizeof kEndOfTrack);
  for (char c : {'M', 'T', 'h', 'd'})
    file.push_back(static_cast<std::uint8_t>(c));
  PutBig(file, 6, 4);
  PutBig(file, 0, 2); // format 0
  PutBig(file, 1, 2); // one track
  PutBig(file, ticksPerQuarter, 2);
  for (char c : {'M', 'T', 'r', 'k'})
    file.push_back(static_cast<std::uint8_t>(c));
  PutBig(file, static_cast<std::uint32_t>(track.size() + sizeof kEndOfTrack), 4);
  file.insert(file.end(), track.begin(), track.end());
  file.insert(file.end(), std::begin(kEndOfTrack), std::end(kEndOfTrack));
  return file;
}
