// The song image: any bytes either decode to a sorted song within the
// limits, with its raw copy intact, holding exactly the in-range records in
// stable beat order, or are refused. A decoded song is then played, looped
// and not, previewed and with the host playing: each block's work stays
// within the player's bound, whatever the song holds.

#include "plugin/LyranexusVST.h" // first: it must precede the other SDK headers

#include "plugin/Player.h"
#include "plugin/Song.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// The records one at a time: in-range beats kept, then a stable sort.
std::vector<SongEvent> ExpectedEvents(const uint8_t* data)
{
  uint32_t count;
  std::memcpy(&count, data + 4, sizeof count);
  std::vector<SongEvent> events;
  for (uint32_t i = 0; i < count; ++i)
  {
    const uint8_t* rec = data + 16 + 12 * size_t(i);
    double beat;
    std::memcpy(&beat, rec, sizeof beat);
    if (beat >= 0.0 && beat <= kMaxSongBeat)
      events.push_back({beat, rec[8], uint8_t(rec[9] & 0x7F), uint8_t(rec[10] & 0x7F)});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const SongEvent& a, const SongEvent& b) { return a.beat < b.beat; });
  return events;
}

// Counts what the player sends in one block.
class CountingOutput final : public PluginProcessor
{
public:
  CountingOutput() : PluginProcessor(LyranexusVST::Configuration()) {}
  bool QueueMidiOut(const MidiMessage& message) override
  {
    if (!IsChannelMessage(message))
      __builtin_trap(); // nothing outside MIDI's ranges
    ++sent;
    return true;
  }
  int64_t sent = 0;
};

// Every event looked at sends at most a release and itself; one release of
// everything held may come first.
constexpr int64_t kMostSentPerBlock = 2 * int64_t(Player::kMaxEventsPerBlock) + 16 * 128 + 16;

void Play(Song& song)
{
  CountingOutput out;
  Player player(out);
  player.Adopt(&song);
  Player::Block block;
  block.sampleRate = 48000.0;
  block.frameCount = 512;
  for (int round = 0; round < 4; ++round)
  {
    block.loop = round % 2 == 0;
    block.playing = round >= 2;
    block.positionKnown = block.playing;
    block.position = 0.0;
    if (!block.playing)
      player.StartPreview(0.0, 400.0);
    for (int i = 0; i < 2; ++i)
    {
      out.sent = 0;
      player.Render(block);
      if (out.sent > kMostSentPerBlock)
        __builtin_trap();
    }
  }
  player.DropSong();
}
} // namespace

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
  const std::vector<SongEvent> expected = ExpectedEvents(data);
  if (expected.size() != song->events.size())
    __builtin_trap();
  for (size_t i = 0; i < expected.size(); ++i)
  {
    const SongEvent& a = expected[i];
    const SongEvent& b = song->events[i];
    if (std::memcmp(&a.beat, &b.beat, sizeof a.beat) != 0 || a.status != b.status || a.data1 != b.data1 ||
        a.data2 != b.data2)
      __builtin_trap();
  }
  // The player's search must agree with the order.
  size_t first = song->FirstEventAtOrAfter(song->length / 2.0);
  if (first > song->events.size() || (first > 0 && song->events[first - 1].beat >= song->length / 2.0))
    __builtin_trap();
  Play(*song);
  return 0;
}
