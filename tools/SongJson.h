#pragma once
// The hand-written song: a readable JSON text of notes and sustain-pedal
// holds in beats (quarter notes, no tempo), converted to the song image the
// plug-in plays (core/SongImage.h).
//
//   {
//     "length": 16,                        optional; default: the last note or pedal end
//     "notes": [
//       {"start": 0, "length": 3.5, "key": "C4", "velocity": 96, "channel": 1}
//     ],
//     "pedal": [ {"start": 0, "length": 3.9, "channel": 1} ]     optional
//   }
//
// "key" is a MIDI key number 0..127 or a name such as "C4" (60), "F#3", "Bb2";
// "velocity" 1..127 (default 100); "channel" 1..16 (default 1). Every note
// becomes a note-on at its start and a note-off at its end; every pedal hold
// a controller 64 press (127) and release (0). The song may not cut a note
// or hold off; one that ends exactly at the song's length is released just
// before it, since the player never plays an event at the length itself.

#include "core/SongImage.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One event record of the song image.
struct SongRecord
{
  double beat = 0.0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

struct SongConversion
{
  bool ok = false;
  std::string error;   // what is wrong and where, when not ok
  double length = 0.0; // beats
  std::vector<SongRecord> records;
  std::vector<uint8_t> image; // the song image, when ok
};

// Parses and checks the JSON song and builds its image. Records come out
// sorted by beat; at one beat note-offs go first, then pedal releases, pedal
// presses and note-ons, so a chord struck again re-sounds cleanly.
SongConversion ConvertSongJson(std::string_view text);

// The song image of the given records, in the order given.
std::vector<uint8_t> EncodeSongImage(double length, const std::vector<SongRecord>& records);

// A key name ("C4" = 60, "C#4"/"Db4" = 61, "C-1" = 0, "G9" = 127); -1 when
// the text is not a key name in range.
int ParseKeyName(std::string_view name);
