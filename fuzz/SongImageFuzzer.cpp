// The song image: any bytes either decode to a sorted song within the
// limits, with its raw copy intact, or are refused.

#include "plugin/Song.h"

#include <cmath>
#include <cstring>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return 0;
  auto song = DecodeSong(data, static_cast<int32_t>(size));
  if (!song)
    return 0;
  if (song->raw.size() != size || (size > 0 && std::memcmp(song->raw.data(), data, size) != 0))
    __builtin_trap();
  if (!(song->length >= 0.0 && song->length <= kMaxSongBeat))
    __builtin_trap();
  for (size_t i = 0; i < song->events.size(); ++i)
  {
    const SongEvent& e = song->events[i];
    if (!(e.beat >= 0.0 && e.beat <= kMaxSongBeat) || e.data1 > 127 || e.data2 > 127)
      __builtin_trap();
    if (i > 0 && song->events[i - 1].beat > e.beat)
      __builtin_trap();
  }
  // The player's search must agree with the order.
  size_t first = song->FirstEventAtOrAfter(song->length / 2.0);
  if (first > song->events.size() || (first > 0 && song->events[first - 1].beat >= song->length / 2.0))
    __builtin_trap();
  return 0;
}
