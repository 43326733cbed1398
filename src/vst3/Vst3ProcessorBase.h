#pragma once
// The processor side of the VST3 binding below the plug-in class: the kept
// process context, the sidechain bookkeeping, and midiOutputQueue, the MIDI
// that the plug-in sends to the host, kept sorted by sample offset.
// Everything here runs on the audio thread except construction and
// SizeMidiOutputQueue (processing set-up, which never overlaps process).

#include "core/MidiMessage.h"
#include "framework/PluginConfig.h"
#include "framework/PluginProcessor.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <cstdint>
#include <vector>

class Vst3ProcessorBase : public PluginProcessor
{
public:
  explicit Vst3ProcessorBase(const PluginConfig& config);

  // Inserts the message in offset order (after messages with the same
  // offset). A full queue drops the message: its capacity, set at
  // processing set-up, bounds what one block can send. Audio thread.
  bool QueueMidiOut(const MidiMessage& message) override;

  // The arrangement for a bus of that many channels (empty for counts
  // without one).
  static Steinberg::Vst::SpeakerArrangement ArrangementForChannels(int32_t channels);

  // Number of messages waiting to go to the host.
  int32_t QueuedMidiCount() const { return midiOutCount - midiOutFront; }
  const MidiMessage* QueuedMidi() const { return midiOutputQueue.data() + midiOutFront; }
  int32_t MidiOutCapacity() const { return midiOutCapacity; }
  // After a block whose messages went to the host.
  void ClearQueuedMidi();

protected:
  // Processing set-up: drops consumed messages and sizes the queue so that
  // no block has to grow it in practice.
  void SizeMidiOutputQueue(int32_t maxSamplesPerBlock);
  // After a block without an output event list: messages that were due in
  // this block are dropped (the host took no MIDI, and sending them later
  // would put them in the past); those due later move one block closer.
  void CarryQueuedMidiOver(int32_t blockLength);

  Steinberg::Vst::ProcessContext processContext{};
  int32_t sidechainStartChannel = 0;
  bool sidechainWasActive = false;

  // Queue storage: [midiOutFront, midiOutCount) are live, sorted by offset.
  std::vector<MidiMessage> midiOutputQueue;
  int32_t midiOutFront = 0;
  int32_t midiOutCount = 0;
  int32_t midiOutCapacity = 0;
  int32_t midiOutGrowthStep = 0;

private:
  void CompactQueuedMidi();
};
