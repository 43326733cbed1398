// The song player (audio thread only). See Player.h.

#include "plugin/Player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kMinPreviewTempo = 20.0;
constexpr double kMaxPreviewTempo = 400.0;
// A host position further than this from where the last block ended is a jump.
constexpr double kJumpTolerance = 0.02;
// Hosts round positions in beats (Ardour to 1/1920 of a beat); a distance
// from the player's count within this is rounding, not the clock moving.
constexpr double kClockRounding = 1.0 / 960.0;
// Far below a sample at any rate and tempo, far above the rounding error of
// positions in beats.
constexpr double kGridTolerance = 1e-9;
// Bounds the work of one block for very short looped songs.
constexpr int kMaxLoopSpans = 64;

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kController = 0xB0;
constexpr uint8_t kSustainPedal = 64;
} // namespace

Song* Player::Adopt(Song* incoming)
{
  SilenceAll();
  Song* previous = currentSong;
  currentSong = incoming;
  return previous;
}

Song* Player::DropSong()
{
  Song* previous = currentSong;
  currentSong = nullptr;
  return previous;
}

void Player::StartPreview(double startBeat, double tempo)
{
  previewActive = true;
  previewBeat = startBeat;
  if (!(tempo <= kMaxPreviewTempo)) // NaN included
    tempo = kMaxPreviewTempo;
  previewTempo = std::max(tempo, kMinPreviewTempo);
  SilenceAll();
}

void Player::StopPreview()
{
  if (previewActive)
  {
    previewActive = false;
    SilenceAll();
  }
}

void Player::Render(const Block& block)
{
  const double position = block.position;
  const bool positionKnown = block.positionKnown;
  const bool playing = block.playing;
  const bool sync = block.syncToHost;
  const bool loop = block.loop;
  const int32_t frameCount = block.frameCount;
  const double rate = block.sampleRate;

  // 1. Choose the source and the block's span [start, end) of song time.
  bool render = false;
  double start = 0.0;
  double end = 0.0;
  double blockOffset = 0.0; // the span start's distance from the block start, in beats
  double beatsPerSample = block.tempo / 60.0 / rate;
  if (playing && sync)
  {
    if (previewActive)
    {
      previewActive = false;
      SilenceAll();
    }
    if (!positionKnown)
    {
      SilenceAll();
      followingHost = false;
    }
    else
    {
      // A host that continues is followed from where the last block ended,
      // whatever rounding its reported position carries; only a jump moves
      // the player to the reported position.
      const double difference = position - expectedHostBeat;
      const bool continues = followingHost && !(std::fabs(difference) > kJumpTolerance);
      if (followingHost && !continues)
        SilenceAll();
      // The host's clock may move on by more or fewer samples than the frames
      // it gave (it left the plug-in out of a block, as Ardour does while it
      // loads a preset, or gave one twice). Its sample counter, where it
      // agrees with its position in beats, says by exactly how many; without
      // one, the same distance from the count two blocks running, beyond
      // what rounding of positions explains, says so.
      const bool counterKnown = followingHost && block.samplePosition >= 0.0 && nextHostSample >= 0.0;
      const double samples = counterKnown ? std::round(block.samplePosition - nextHostSample) : 0.0;
      const bool counterAgrees = counterKnown && std::fabs(samples * beatsPerSample - difference) <= kClockRounding;
      const int64_t moved = continues && counterAgrees ? int64_t(samples) : 0;
      const bool steadilyApart = continues && !counterKnown && std::fabs(difference) > kClockRounding &&
                                 std::fabs(difference - lastClockDifference) <= kClockRounding;
      lastClockDifference = continues && !steadilyApart ? difference : 0.0;
      nextHostSample = block.samplePosition >= 0.0 ? block.samplePosition + frameCount : -1.0;
      const bool rejoin = moved != 0 || steadilyApart;

      if (!continues || steadilyApart)
      {
        // After a jump the new place is counted from the old by the sample
        // counter where it agrees: the position in beats is rounded.
        anchorBeat = !continues && counterAgrees ? expectedHostBeat + samples * beatsPerSample : position;
        anchorBeatsPerSample = beatsPerSample;
        samplesSinceAnchor = 0;
      }
      else if (beatsPerSample != anchorBeatsPerSample) // a new tempo counts from here
      {
        anchorBeat = expectedHostBeat;
        anchorBeatsPerSample = beatsPerSample;
        samplesSinceAnchor = 0;
      }
      samplesSinceAnchor += moved;
      // Both ends from the same count, so one block ends exactly where the
      // next one starts.
      start = anchorBeat + double(samplesSinceAnchor) * beatsPerSample;
      samplesSinceAnchor += frameCount;
      end = anchorBeat + double(samplesSinceAnchor) * beatsPerSample;
      if (continues && (rejoin || start < playedTo))
      {
        // On the host's clock again, from where playing got to: what fell
        // between goes out at once, what was played is not played again.
        blockOffset = playedTo - start;
        start = playedTo;
      }
      playedTo = continues ? std::max(playedTo, end) : end;
      expectedHostBeat = end;
      followingHost = true;
      render = true;
    }
  }
  else
  {
    // The host has stopped, or "sync" was turned off while it played.
    if (followingHost)
      SilenceAll();
    followingHost = false;
    if (previewActive)
    {
      beatsPerSample = previewTempo / 60.0 / rate;
      start = previewBeat;
      end = previewBeat + frameCount * beatsPerSample;
      previewBeat = end;
      render = true;
    }
  }

  // 2. Anything to play?
  eventBudget = kMaxEventsPerBlock;
  const Song* song = currentSong;
  if (!render || song == nullptr || !(song->length > 0.0) || song->events.empty())
    return;

  // 3. An event that falls on a sample of the host's clock must come out at
  //    that sample, not one early by floating error: the span is moved a
  //    hair earlier, which RenderSpan's floor then absorbs. Blocks still
  //    tile exactly. The part of the block before beat 0 stays empty.
  start -= kGridTolerance;
  end -= kGridTolerance;
  double offset = blockOffset;
  if (start < 0.0)
  {
    if (end <= 0.0)
      return;
    offset -= start;
    start = 0.0;
  }

  // 4. Without loop playback runs out at the song's end.
  if (!loop)
  {
    if (song->length > start)
      RenderSpan(*song, start, std::min(song->length, end), offset, beatsPerSample, frameCount);
    return;
  }

  // 5. With loop the song time wraps at its length, at most 64 spans a block.
  //    A loop lasts at least one sample: a song shorter than that would
  //    otherwise wrap without the position moving at all.
  const double period = std::max(song->length, beatsPerSample);
  double from = std::fmod(start, period);
  if (from < 0.0)
    from += period;
  double remaining = end - start;
  for (int passes = 0; remaining > 1e-12 && passes < kMaxLoopSpans && eventBudget > 0; ++passes)
  {
    const double to = std::min(from + remaining, period);
    RenderSpan(*song, from, std::min(to, song->length), offset, beatsPerSample, frameCount);
    remaining -= to - from;
    offset += to - from;
    from = 0.0;
  }
}

void Player::RenderSpan(const Song& song, double from, double to, double offset, double beatsPerSample,
                        int32_t frameCount)
{
  if (!(from < to))
    return;

  const double lastFrame = double(frameCount > 0 ? frameCount - 1 : 0);
  for (size_t i = song.FirstEventAtOrAfter(from); i < song.events.size(); ++i)
  {
    const SongEvent& event = song.events[i];
    if (!(event.beat < to) || eventBudget <= 0)
      break;
    --eventBudget;

    // Clamped as a double first: a huge or NaN quotient must not reach the
    // integer conversion.
    double frame = std::floor((event.beat - from + offset) / beatsPerSample);
    if (!(frame >= 0.0))
      frame = 0.0;
    if (frame > lastFrame)
      frame = lastFrame;
    const int32_t sampleOffset = int32_t(frame);

    const uint8_t kind = event.status & 0xF0;
    const uint8_t channel = event.status & 0x0F;
    const uint8_t key = event.data1;
    uint8_t& count = noteCounts[channel][key];
    const MidiMessage release{sampleOffset, uint8_t(kNoteOff | channel), key, 0};

    if (kind == kNoteOn && event.data2 != 0)
    {
      // Re-striking a sounding key releases it first.
      if (count != 0)
        Send(release);
      if (count != 255)
        ++count;
      Send({sampleOffset, event.status, event.data1, event.data2});
    }
    else if (kind == kNoteOff || kind == kNoteOn)
    {
      // Only the last of several overlapping note-ons is released.
      if (count != 0 && --count == 0)
        Send(release);
    }
    else if (kind == kController && key == kSustainPedal)
    {
      pedalDown[channel] = event.data2 >= 64;
      Send({sampleOffset, event.status, event.data1, event.data2});
    }
    // Other controllers, program changes, bends, pressure and system
    // messages are not the player's business.
  }
}

void Player::SilenceAll()
{
  for (uint8_t channel = 0; channel < 16; ++channel)
  {
    for (uint8_t key = 0; key < 128; ++key)
    {
      if (noteCounts[channel][key] != 0)
      {
        noteCounts[channel][key] = 0;
        Send({0, uint8_t(kNoteOff | channel), key, 0});
      }
    }
    if (pedalDown[channel])
    {
      pedalDown[channel] = false;
      Send({0, uint8_t(kController | channel), kSustainPedal, 0});
    }
  }
}

void Player::Forget()
{
  followingHost = false;
  previewActive = false;
  std::memset(noteCounts, 0, sizeof noteCounts);
  std::fill(std::begin(pedalDown), std::end(pedalDown), false);
}
