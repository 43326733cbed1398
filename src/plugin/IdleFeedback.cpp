// Feedback to the page: MIDI thru with echo suppression on the audio thread,
// and the UI thread's idle tick that hands the page incoming MIDI, restored
// state and the host position.

#include "plugin/LyranexusVST.h"

#include "core/DecimalText.h"

#include <cmath>
#include <cstdio>

namespace
{
// Incoming MIDI goes to the page in batches of at most this many per tick.
constexpr int kMidiPerTick = 64;
// A standing transport is reported again after this many ticks (about 1 s).
constexpr int32_t kIdleReportTicks = 20;

bool IsNote(uint8_t status)
{
  const int kind = status >> 4;
  return kind == 8 || kind == 9;
}
} // namespace

// Audio thread: constant time, no allocation.
void LyranexusVST::HandleMidiInput(const MidiMessage& message)
{
  QueueMidiOut(message); // MIDI thru, whatever the kind

  const int kind = message.status >> 4;
  if (IsNote(message.status))
  {
    // The page's own note coming back is not reported to it again.
    MidiMessage oldest;
    if (uiNoteEcho.Peek(oldest) && oldest.status == message.status && oldest.data1 == message.data1)
    {
      uiNoteEcho.Pop(oldest);
      return;
    }
  }
  if (kind == 8 || kind == 9 || kind == 11 || kind == 14)
    incomingMidi.Push(message); // dropped when full
}

// UI thread: the page plays a note.
void LyranexusVST::ForwardUiMidi(const MidiMessage& message)
{
  if (!IsChannelMessage(message))
    return; // never an event out of MIDI's ranges
  // A note the full queue drops never comes back; recorded anyway, it would
  // sit at the head of uiNoteEcho and stop every later echo from matching.
  const bool delivered = RoomForUiMidi();
  if (delivered && IsNote(message.status))
    uiNoteEcho.Push(message); // not recorded when full
  QueueMidiForProcessor(message);
}

// UI thread, every 50 ms, in this order.
void LyranexusVST::IdleTick()
{
  // The songs the audio thread replaced are freed here, never there (and
  // whenever a song is published, for hosts without a run loop).
  FreeRetiredSongs();

  WindowIdleDuties();
  if (!browserCreated)
    return;

  // Incoming MIDI: a page that has not announced itself gets none of it.
  if (!pageReady)
  {
    MidiMessage dropped;
    for (size_t n = incomingMidi.Count(); n > 0 && incomingMidi.Pop(dropped); --n)
    {
    }
  }
  else
  {
    std::string script;
    MidiMessage message;
    for (int i = 0; i < kMidiPerTick && incomingMidi.Pop(message); ++i)
    {
      char text[48];
      std::snprintf(text, sizeof text, "SMMFD(%d,%d,%d);", message.status, message.data1, message.data2);
      script += text;
    }
    if (!script.empty())
      RunScript(script);
  }

  if (pageReady && statePending.exchange(false))
    PushStateToPage();

  if (!editorOpen || !pageReady)
    return;
  const double beat = hostBeat.load(std::memory_order_acquire);
  const double tempo = hostTempo.load(std::memory_order_acquire);
  const bool playing = hostPlaying.load(std::memory_order_acquire);
  ++ticksSinceSent;
  const bool report = playing || playing != lastSentPlaying || std::fabs(tempo - lastSentTempo) > 1e-6 ||
                      ticksSinceSent > kIdleReportTicks || std::fabs(beat - lastSentBeat) > 1e-6;
  if (!report)
    return;
  ticksSinceSent = 0;
  lastSentPlaying = playing;
  lastSentTempo = tempo;
  lastSentBeat = beat;
  char text[200];
  std::snprintf(text, sizeof text, "if(typeof lnVstPosition==='function'){lnVstPosition(%s,%d,%s);}",
                DecimalText(beat, 6).c_str(), playing ? 1 : 0, DecimalText(tempo, 4).c_str());
  RunScript(text);
}
