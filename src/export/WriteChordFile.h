#pragma once
// The one-chord Standard MIDI File that a chord dragged out of the page becomes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Most notes one chord file holds; the page's longer chords are cut to this.
inline constexpr std::size_t kMaxChordNotes = 32;

// The file name of the chord file in the plug-in's own temporary folder.
inline constexpr const char* kChordFileName = "LyraNexus accord.mid";

// The complete file image for `count` notes (format 0, one track, 480 ticks per
// quarter, 120 bpm, every note on at tick 0 and off at tick 480). Only the low
// seven bits of each note byte count. Empty when count is outside 1..32.
std::vector<std::uint8_t> BuildChordFile(const std::uint8_t* notes, std::size_t count);

// Writes the chord to "LyraNexus accord.mid" in the plug-in's own temporary folder (a fresh file), replacing
// any earlier one. Returns the file's UTF-8 path, or "" when nothing was written
// (count outside 1..32, no temporary folder, the file could not be opened or
// not be written whole: then it is removed). UI thread.
std::string WriteChordFile(const std::uint8_t* notes, std::size_t count);
