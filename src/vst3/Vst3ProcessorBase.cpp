/*
 * Holds outgoing MIDI in preallocated storage, where inserts go in at the tail end and compaction
 * slides the live range back to index zero when the tail reaches capacity. The constructor and
 * processing set-up size that storage, so queueing during a block only moves or overwrites
 * elements. After a block the queue is either cleared or carried over, which rebases the remaining
 * offsets to the next block's start.
 */
#include "vst3/Vst3ProcessorBase.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace
{

constexpr int32_t kQueueGranule = 512;
// Room set aside at processing set-up whatever the block size: releasing
// every sounding note and pedal in one block emits 2,064 messages, and the
// song may add its own events in the same block.
constexpr int32_t kMinSetupCapacity = 8192;

int32_t RoundUp(int32_t value, int32_t step)
{
  if (step <= 0)
    return value;
  // The 64-bit sum cannot overflow: with step 512, 512 stays 512 and 513 becomes 1024.
  const int64_t rounded = (static_cast<int64_t>(value) + step - 1) / step * step;
  return static_cast<int32_t>(std::min<int64_t>(rounded, INT32_MAX / 2));
}

} // namespace

Vst3ProcessorBase::Vst3ProcessorBase(const PluginConfig& config) : PluginProcessor(config)
{
  sidechainStartChannel = MainInputChannelCount();
  for (auto& channel : InputChannels())
    channel.connected = true;
  for (auto& channel : OutputChannels())
    channel.connected = true;
  ResizeBlockBuffers(512);
  // Room from the start: the queue never grows while processing.
  midiOutCapacity = kMinSetupCapacity;
  midiOutGrowthStep = kQueueGranule;
  midiOutputQueue.resize(static_cast<size_t>(midiOutCapacity));
}

Vst::SpeakerArrangement Vst3ProcessorBase::ArrangementForChannels(int32_t channels)
{
  namespace SA = Vst::SpeakerArr;
  switch (channels)
  {
  case 1: return SA::kMono;
  case 2: return SA::kStereo;
  case 3: return SA::k30Cine;
  case 4: return SA::kAmbi1stOrderACN;
  case 5: return SA::k50;
  case 6: return SA::k51;
  case 7: return SA::k70Cine;
  case 8: return SA::k71Music;
  case 9: return SA::kAmbi2cdOrderACN;
  case 10: return SA::k71_2;
  case 16: return SA::kAmbi3rdOrderACN;
  default: return SA::kEmpty;
  }
}

bool Vst3ProcessorBase::QueueMidiOut(const MidiMessage& message)
{
  if (midiOutCount >= midiOutCapacity)
  {
    if (midiOutFront == 0)
      return false; // full: dropped, the audio thread never allocates
    // A front above zero means this frees at least one slot, so the insert below stays within
    // capacity.
    CompactQueuedMidi();
  }

  MidiMessage* queue = midiOutputQueue.data();
  int32_t insertAt = midiOutCount;
  if (midiOutCount > midiOutFront && message.sampleOffset < queue[midiOutCount - 1].sampleOffset)
  {
    // Walk back over the later messages; equal offsets keep their order.
    insertAt = midiOutCount - 1;
    // With offsets 10, 20, 20, 30 live from index 0, a new 20 stops at index 3 and only the 30
    // moves.
    while (insertAt > midiOutFront && queue[insertAt - 1].sampleOffset > message.sampleOffset)
      --insertAt;
    std::memmove(queue + insertAt + 1, queue + insertAt,
                 static_cast<size_t>(midiOutCount - insertAt) * sizeof(MidiMessage));
  }
  queue[insertAt] = message;
  ++midiOutCount;
  return true;
}

void Vst3ProcessorBase::SizeMidiOutputQueue(int32_t maxSamplesPerBlock)
{
  // Live messages must start at index zero before the resize, or a smaller size could cut them
  // off.
  CompactQueuedMidi();
  midiOutGrowthStep = RoundUp(std::max(maxSamplesPerBlock, 1), kQueueGranule);
  // A block of 1000 gives a step of 1024 and the 8192 minimum wins; a block of 10000 gives 10240.
  const int32_t wanted = std::max({midiOutGrowthStep, RoundUp(midiOutCount, midiOutGrowthStep), kMinSetupCapacity});
  if (wanted != midiOutCapacity)
  {
    midiOutputQueue.resize(static_cast<size_t>(wanted));
    midiOutCapacity = wanted;
  }
}

void Vst3ProcessorBase::ClearQueuedMidi()
{
  midiOutFront = 0;
  midiOutCount = 0;
}

void Vst3ProcessorBase::CarryQueuedMidiOver(int32_t blockLength)
{
  MidiMessage* queue = midiOutputQueue.data();
  int32_t kept = 0;
  for (int32_t i = midiOutFront; i < midiOutCount; ++i)
  {
    if (queue[i].sampleOffset < blockLength)
      continue;
    // Writing in place is fine because kept never passes i. After a 512-sample block, offset 600
    // becomes 88, and the equal shift preserves the order.
    queue[kept] = queue[i];
    queue[kept].sampleOffset -= blockLength;
    ++kept;
  }
  midiOutFront = 0;
  midiOutCount = kept;
}

void Vst3ProcessorBase::CompactQueuedMidi()
{
  if (midiOutFront == 0)
    return;
  MidiMessage* queue = midiOutputQueue.data();
  std::memmove(queue, queue + midiOutFront, static_cast<size_t>(midiOutCount - midiOutFront) * sizeof(MidiMessage));
  midiOutCount -= midiOutFront;
  midiOutFront = 0;
}
