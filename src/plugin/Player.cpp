// The song player: renders the current song as MIDI in time with the host's
// musical position, or free-running for a preview. Audio thread only: no
// lock, no allocation, no I/O. Songs arrive through pendingSong and leave
// through retiredSongs; other threads allocate and free them.

#include "plugin/LyranexusVST.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kFallbackSampleRate = 44100.0;
constexpr double kFallbackTempo = 120.0;
constexpr double kMinPreviewTempo = 20.0;
constexpr double kMaxPreviewTempo = 400.0;
// A host position further than this from where the last block ended is a jump.
constexpr double kJumpTolerance = 0.02;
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

void LyranexusVST::RenderBlock(double** inputs, double** outputs, int32_t frameCount)
{
  // 1. The plug-in makes no sound.
  if (outputs != nullptr && frameCount > 0)
  {
    int32_t connected = 0;
    for (const ChannelState& channel : outputChannels)
      connected += channel.connected ? 1 : 0;
    for (int32_t i = 0; i < connected; ++i)
      if (outputs[i] != nullptr)
        std::fill_n(outputs[i], frameCount, 0.0);
  }

  // 2. Take over a new song when there is room to retire the playing one
  //    (on this thread the ring's count is never below the truth). The
  //    audio thread never frees a song.
  if (retiredSongs.Count() < retiredSongs.capacity)
  {
    if (Song* incoming = pendingSong.exchange(nullptr, std::memory_order_acq_rel))
    {
      SilenceAll();
      if (playingSong != nullptr)
        retiredSongs.Push(playingSong);
      playingSong = incoming;
    }
  }

  // 3. Preview mailbox.
  switch (previewCommand.exchange(PreviewCommand::None, std::memory_order_acq_rel))
  {
  case PreviewCommand::Start:
  {
    previewActive = true;
    previewBeat = previewStartBeat.load(std::memory_order_acquire);
    double tempo = previewTempoRequest.load(std::memory_order_acquire);
    if (!(tempo <= kMaxPreviewTempo)) // NaN included
      tempo = kMaxPreviewTempo;
    previewTempo = std::max(tempo, kMinPreviewTempo);
    SilenceAll();
    break;
  }
  case PreviewCommand::Stop:
    if (previewActive)
    {
      previewActive = false;
      SilenceAll();
    }
    break;
  default: break;
  }

  // 4. Block parameters, with fall-backs for a host that gives nonsense. A
  //    position or tempo that is not a finite number is no position at all.
  const double rate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : kFallbackSampleRate;
  double tempo = transport.tempo > 0.0 ? transport.tempo : kFallbackTempo;
  const double position = transport.beatPos;
  const bool positionKnown = std::isfinite(position) && std::isfinite(tempo);
  const bool playing = transport.isPlaying;
  const bool sync = syncToHost.load(std::memory_order_acquire);
  const bool loop = loopSong.load(std::memory_order_acquire);

  // 5. For the page, which is never sent a number that is not one.
  if (positionKnown)
  {
    hostBeat.store(position, std::memory_order_release);
    hostTempo.store(tempo, std::memory_order_release);
  }
  hostPlaying.store(playing, std::memory_order_release);

  // 6. Choose the source and the block's span [start, end) of song time.
  bool render = false;
  double start = 0.0;
  double end = 0.0;
  double beatsPerSample = tempo / 60.0 / rate;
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
      const bool continues = followingHost && !(std::fabs(position - expectedHostBeat) > kJumpTolerance);
      if (followingHost && !continues)
        SilenceAll();
      if (!continues)
      {
        anchorBeat = position;
        anchorBeatsPerSample = beatsPerSample;
        samplesSinceAnchor = 0;
      }
      else if (beatsPerSample != anchorBeatsPerSample) // a new tempo counts from here
      {
        anchorBeat = expectedHostBeat;
        anchorBeatsPerSample = beatsPerSample;
        samplesSinceAnchor = 0;
      }
      // Both ends from the same count, so one block ends exactly where the
      // next one starts.
      start = anchorBeat + double(samplesSinceAnchor) * beatsPerSample;
      samplesSinceAnchor += frameCount;
      end = anchorBeat + double(samplesSinceAnchor) * beatsPerSample;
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

  // 7. Anything to play?
  const Song* song = playingSong;
  if (!render || song == nullptr || !(song->length > 0.0) || song->events.empty())
    return;

  // 8. An event that falls on a sample of the host's clock must come out at
  //    that sample, not one early by floating error: the span is moved a
  //    hair earlier, which RenderSpan's floor then absorbs. Blocks still
  //    tile exactly. The part of the block before beat 0 stays empty.
  start -= kGridTolerance;
  end -= kGridTolerance;
  double offset = 0.0;
  if (start < 0.0)
  {
    if (end <= 0.0)
      return;
    offset = -start;
    start = 0.0;
  }

  // 9. Without loop playback runs out at the song's end.
  if (!loop)
  {
    if (song->length > start)
      RenderSpan(*song, start, std::min(song->length, end), offset, beatsPerSample, frameCount);
    return;
  }

  // 10. With loop the song time wraps at its length, at most 64 spans a block.
  double from = std::fmod(start, song->length);
  if (from < 0.0)
    from += song->length;
  double remaining = end - start;
  for (int passes = 0; remaining > 1e-12 && passes < kMaxLoopSpans; ++passes)
  {
    const double to = std::min(from + remaining, song->length);
    RenderSpan(*song, from, to, offset, beatsPerSample, frameCount);
    remaining -= to - from;
    offset += to - from;
    from = 0.0;
  }
}

void LyranexusVST::RenderSpan(const Song& song, double from, double to, double offset, double beatsPerSample,
                              int32_t frameCount)
{
  if (!(from < to))
    return;

  const double lastFrame = double(frameCount > 0 ? frameCount - 1 : 0);
  for (size_t i = song.FirstEventAtOrAfter(from); i < song.events.size(); ++i)
  {
    const SongEvent& event = song.events[i];
    if (!(event.beat < to))
      break;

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
        QueueMidiOut(release);
      if (count != 255)
        ++count;
      QueueMidiOut({sampleOffset, event.status, event.data1, event.data2});
    }
    else if (kind == kNoteOff || kind == kNoteOn)
    {
      // Only the last of several overlapping note-ons is released.
      if (count != 0 && --count == 0)
        QueueMidiOut(release);
    }
    else if (kind == kController && key == kSustainPedal)
    {
      pedalDown[channel] = event.data2 >= 64;
      QueueMidiOut({sampleOffset, event.status, event.data1, event.data2});
    }
    // Other controllers, program changes, bends, pressure and system
    // messages are not the player's business.
  }
}

void LyranexusVST::SilenceAll()
{
  for (uint8_t channel = 0; channel < 16; ++channel)
  {
    for (uint8_t key = 0; key < 128; ++key)
    {
      if (noteCounts[channel][key] != 0)
      {
        noteCounts[channel][key] = 0;
        QueueMidiOut({0, uint8_t(kNoteOff | channel), key, 0});
      }
    }
    if (pedalDown[channel])
    {
      pedalDown[channel] = false;
      QueueMidiOut({0, uint8_t(kController | channel), kSustainPedal, 0});
    }
  }
}

// Processing set-up or switch-off: forget what sounded, send nothing (the
// host resets its own notes when processing stops).
void LyranexusVST::ResetProcessing()
{
  followingHost = false;
  previewActive = false;
  std::memset(noteCounts, 0, sizeof noteCounts);
  std::fill(std::begin(pedalDown), std::end(pedalDown), false);
}
