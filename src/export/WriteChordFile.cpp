#include "export/WriteChordFile.h"

#include <cstdio>

#include "export/MidiFileWriter.h"
#include "export/OpenFileUtf8.h"
#include "platform/FolderService.h"

namespace
{

constexpr std::uint16_t kTicksPerQuarter = 480;
constexpr std::uint32_t kMicrosecondsPerQuarter = 500000; // 120 bpm
constexpr std::uint8_t kNoteOn = 0x90;                    // channel 1
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kOnVelocity = 100;
constexpr std::uint8_t kOffVelocity = 64;

} // namespace

std::vector<std::uint8_t> BuildChordFile(const std::uint8_t* notes, std::size_t count)
{
  if (notes == nullptr || count < 1 || count > kMaxChordNotes)
    return {};

  MidiFileWriter writer(kTicksPerQuarter);
  writer.Tempo(0, kMicrosecondsPerQuarter);
  for (std::size_t i = 0; i < count; ++i)
    writer.ChannelEvent(0, kNoteOn, notes[i], kOnVelocity);
  // The chord lasts one quarter: the first note-off waits 480 ticks, the rest follow at once.
  for (std::size_t i = 0; i < count; ++i)
    writer.ChannelEvent(i == 0 ? kTicksPerQuarter : 0, kNoteOff, notes[i], kOffVelocity);
  return writer.Finish();
}

std::string WriteChordFile(const std::uint8_t* notes, std::size_t count)
{
  const std::vector<std::uint8_t> bytes = BuildChordFile(notes, count);
  if (bytes.empty())
    return {};
  // GetTempPathW's answer ends with the separator.
  const std::string folder = platform::Folders().OwnTempFolder();
  if (folder.empty())
    return {};
  const std::string path = folder + kChordFileName;
  std::FILE* file = OpenFileUtf8(path, "wb");
  if (file == nullptr)
    return {};
  // A cut file would be offered to the host as a chord: no file at all instead.
  if (!WriteAndClose(file, bytes.data(), bytes.size()))
  {
    RemoveFileUtf8(path);
    return {};
  }
  return path;
}
