#include "export/WriteChordFile.h"

#include <cstdio>

#include "export/OpenFileUtf8.h"
#include "platform/FolderService.h"

namespace {

constexpr std::uint16_t kTicksPerQuarter = 480;
constexpr std::uint32_t kMicrosecondsPerQuarter = 500000; // 120 bpm
constexpr std::uint8_t kNoteOn = 0x90;                    // channel 1
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kOnVelocity = 100;
constexpr std::uint8_t kOffVelocity = 64;

// MIDI variable-length quantity: seven bits a byte, most significant group
// first, the high bit on every byte but the last (at most four bytes).
void PutVarLen(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    value &= 0x0FFFFFFF;
    std::uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 4);
    while (n > 1)
        out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

void PutBig(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

void PutText(std::vector<std::uint8_t>& out, const char (&text)[5])
{
    out.insert(out.end(), text, text + 4);
}

} // namespace

std::vector<std::uint8_t> BuildChordFile(const std::uint8_t* notes, std::size_t count)
{
    if (notes == nullptr || count < 1 || count > kMaxChordNotes)
        return {};

    // Every event carries its own status byte: no running status.
    std::vector<std::uint8_t> track;
    track.reserve(8 * count + 12);
    PutVarLen(track, 0);
    track.insert(track.end(), {0xFF, 0x51, 0x03});
    PutBig(track, kMicrosecondsPerQuarter, 3);
    for (std::size_t i = 0; i < count; ++i) {
        PutVarLen(track, 0);
        track.insert(track.end(), {kNoteOn, static_cast<std::uint8_t>(notes[i] & 0x7F), kOnVelocity});
    }
    for (std::size_t i = 0; i < count; ++i) {
        // The chord lasts one quarter: the first note-off waits 480 ticks, the rest follow at once.
        PutVarLen(track, i == 0 ? kTicksPerQuarter : 0);
        track.insert(track.end(), {kNoteOff, static_cast<std::uint8_t>(notes[i] & 0x7F), kOffVelocity});
    }
    PutVarLen(track, 0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file;
    file.reserve(22 + track.size());
    PutText(file, "MThd");
    PutBig(file, 6, 4);
    PutBig(file, 0, 2); // format 0
    PutBig(file, 1, 2); // one track
    PutBig(file, kTicksPerQuarter, 2);
    PutText(file, "MTrk");
    PutBig(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

std::string WriteChordFile(const std::uint8_t* notes, std::size_t count)
{
    const std::vector<std::uint8_t> bytes = BuildChordFile(notes, count);
    if (bytes.empty())
        return {};
    // GetTempPathW's answer ends with the separator.
    const std::string folder = platform::Folders().TempFolder();
    if (folder.empty())
        return {};
    const std::string path = folder + kChordFileName;
    std::FILE* file = OpenFileUtf8(path, "wb");
    if (file == nullptr)
        return {};
    // A cut file would be offered to the host as a chord: no file at all instead.
    if (!WriteAndClose(file, bytes.data(), bytes.size())) {
        RemoveFileUtf8(path);
        return {};
    }
    return path;
}
