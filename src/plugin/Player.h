#pragma once
// The song player: renders the adopted song as MIDI in time with the host's
// musical position, or free-running for a preview, and remembers what it
// holds so that it can always release it. Audio thread only: no lock, no
// allocation, no I/O. It never owns a song: the plug-in hands songs in and
// frees those it gets back.

#include "framework/MidiSink.h"
#include "plugin/Song.h"

#include <cstdint>

class Player
{
public:
  // One block as the host reports it, with the fall-backs already applied.
  struct Block
  {
    double position = 0.0; // beats; meaningless unless positionKnown
    bool positionKnown = false;
    double samplePosition = -1.0; // the host's sample counter at the block start; below 0 when unknown
    double tempo = 120.0;
    double sampleRate = 44100.0;
    bool playing = false;
    bool syncToHost = true;
    bool loop = true;
    int32_t frameCount = 0;
  };

  // Song events one block may look at. A song, from the page or from a
  // project file, may hold millions of events at one beat; a block walks at
  // most this many, so its work is bounded whatever the song. Far above any
  // real song's density (an 8192-frame block at 400 beats per minute spans
  // 1.2 beats), and with the releases they bring and a release of every
  // note still within the output queue's 8192 messages.
  static constexpr int32_t kMaxEventsPerBlock = 512;

  // The player's MIDI goes to the sink: the plug-in's output queue.
  explicit Player(MidiSink& midiOut) : output(midiOut) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Releases what sounds and plays `song` from now on; answers the song it
  // played until now (null at first).
  Song* Adopt(Song* song);
  // Answers the song it plays without releasing anything: the owner's last act.
  Song* DropSong();

  // The start beat is taken as given; the tempo is clamped to 20 .. 400 (a
  // NaN counts as too fast).
  void StartPreview(double startBeat, double tempo);
  void StopPreview();

  void Render(const Block& block);

  // Processing set-up or switch-off: forgets what sounded, sends nothing.
  void Forget();

private:
  // Sends a release for every note and pedal the player holds.
  void SilenceAll();
  // Renders the song events in [from, to) of song time; `offset` is the span
  // start's distance from the block start in beats, `beatsPerSample` the rate.
  void RenderSpan(const Song& song, double from, double to, double offset, double beatsPerSample, int32_t frameCount);
  void Send(const MidiMessage& message) { output.QueueMidiOut(message); }

  MidiSink& output;
  Song* currentSong = nullptr;

  bool previewActive = false;
  double previewBeat = 0.0;
  double previewTempo = 120.0;

  bool followingHost = false;
  double expectedHostBeat = 0.0;
  // While the host continues, block starts are counted in samples from the
  // last place the host jumped to (or the last tempo change), so rounding in
  // the host's reported position never moves, doubles or drops an event.
  double anchorBeat = 0.0;
  double anchorBeatsPerSample = 0.0;
  int64_t samplesSinceAnchor = 0;
  // Where the host's sample counter stands at the next block if the host
  // gives it and continues (below 0: unknown).
  double nextHostSample = -1.0;
  // How far the host's reported position stood from that count at the last
  // block: without a sample counter, the same distance twice running is the
  // host's clock having moved apart, not rounding or jitter.
  double lastClockDifference = 0.0;
  // Song time played up to while following the host without a jump.
  double playedTo = 0.0;

  // Song events the current block may still look at.
  int32_t eventBudget = 0;

  uint8_t noteCounts[16][128] = {};
  bool pedalDown[16] = {};
};
