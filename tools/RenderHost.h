#pragma once
// A small VST3 host that renders the plug-in's MIDI output offline: it loads
// the bundle through its module entry and factory as a DAW does, restores a
// song through setState (as a loaded project would), runs process blocks
// under a moving transport and collects the MIDI the plug-in sends. Its host
// context offers a run loop whose timers fire as rendered time passes, so
// the plug-in's idle work runs as it would in a DAW. Single-threaded: the
// calling thread is the host's main and processing thread at once.

#include "MidiFile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct RenderSong
{
  std::string name;           // for messages
  std::vector<uint8_t> image; // the song image, or
  std::string imageFile;      // the file holding it, read as the plug-in loads the song
};

// A host position jump: after `afterBeats` of rendered time the host's
// position continues at `toBeat`.
struct RenderJump
{
  double afterBeats = 0.0;
  double toBeat = 0.0;
};

struct RenderRequest
{
  std::string bundlePath; // the LyranexusVST.vst3 folder
  // songs[0] is restored before playback starts; each later one replaces the
  // previous after `swapEveryBeats` more beats of rendered time (0: the
  // render is shared evenly among the songs).
  std::vector<RenderSong> songs;
  double swapEveryBeats = 0.0;

  double sampleRate = 48000.0;
  int32_t blockSize = 512;
  bool use64Bit = false;

  double tempo = 120.0;   // beats (quarter notes) per minute
  double startBeat = 0.0; // host position at the first block
  double beats = 16.0;    // rendered time in beats
  bool hostLoop = false;  // the host's cycle [loopStart, loopEnd)
  double loopStart = 0.0;
  double loopEnd = 0.0;
  std::optional<double> stopAfterBeats; // the host stops after this much rendered time
  std::vector<RenderJump> jumps;

  // The reported position, derived from the host's sample counter as DAWs
  // do: rounded to 1/positionGrid beat when positionGrid > 0 (Ardour rounds
  // to 1/1920), and off by up to positionJitter beats (below the plug-in's
  // 0.02-beat jump threshold) on every block that continues the transport.
  double positionGrid = 0.0;
  double positionJitter = 0.0;
  bool runLoop = true; // the host offers the plug-in a run loop (its idle timer)

  bool syncToHost = true; // the plug-in's "sync" setting in the restored state
  bool loopSong = true;   // the plug-in's "boucle" setting
  // After the rendered time the host stops, and one more block is processed,
  // as when the user presses stop at the end of a bounce.
  bool stopAtEnd = true;
};

struct RenderSummary
{
  int64_t blocks = 0;
  int64_t samples = 0; // rendered samples, the final stopped block included
  int64_t noteOns = 0;
  int64_t noteOffs = 0;
  int64_t sustainChanges = 0;
  int64_t otherEvents = 0;
  int64_t timerTicks = 0; // run-loop timer calls the plug-in received
  int32_t songsLoaded = 0;
  int32_t notesSounding = 0; // note-ons without their release at the end
  bool eventListOverflow = false;
};

struct RenderResult
{
  bool ok = false;
  std::string error;
  std::vector<TimedMidi> events; // absolute sample positions, in the order sent
  RenderSummary summary;
};

// Checks the header of a song image (core/SongImage.h: magic, event records
// inside the bytes, length from 0 to kMaxSongBeat); an empty text when it is
// one. `head` holds the image's first bytes (its header suffices), `size` is
// the whole image's.
std::string CheckSongImage(std::span<const uint8_t> head, uint64_t size);
std::string CheckSongImage(const std::vector<uint8_t>& image);

// Checks a song's image, in memory or the header of its file, and gives its
// length in beats; an empty text when it is sound.
std::string CheckSong(const RenderSong& song, double& lengthBeats);

// Checks the settings of a request that no host would make (rate, block,
// tempo, length, loop, position error); an empty text when they are sound.
std::string CheckRenderSettings(const RenderRequest& request);

RenderResult Render(const RenderRequest& request);
