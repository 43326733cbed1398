#pragma once
// Where MIDI for the host goes: the plug-in's output queue, or whatever a
// test or tool collects it in. Audio thread: an implementation neither
// allocates nor locks.

#include "core/MidiMessage.h"

class MidiSink
{
public:
  // False when the message was not taken (the queue is full).
  virtual bool QueueMidiOut(const MidiMessage& message) = 0;
  virtual ~MidiSink() = default;
};
