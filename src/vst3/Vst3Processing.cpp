// The processor side of Vst3Plugin: buses and arrangements, processing
// set-up, and the process call (transport, parameter changes, input events,
// audio, output events). process and setProcessing run on the host's audio
// thread and take no lock and allocate nothing; the rest runs on the main
// thread and never overlaps process.

#include "vst3/Vst3Plugin.h"

#include "vst3/Vst3AudioBinding.h"
#include "vst3/Vst3Events.h"
#include "vst3/Vst3Ids.h"
#include "vst3/Vst3MidiMapping.h"
#include "vst3/Vst3Text.h"

#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <bit>
#include <new>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{

// Arrangements never hold more speakers than the widest table entry allows,
// so a population count is the channel count.
int32_t SpeakerCount(Vst::SpeakerArrangement arrangement)
{
  // Each speaker is one bit, so stereo (left 1, right 2, together 3) counts as 2 channels and the
  // empty arrangement as 0.
  return static_cast<int32_t>(std::popcount(static_cast<uint64_t>(arrangement)));
}

} // namespace

//------------------------------------------------------------------------
// Buses (main thread)

void Vst3Plugin::AddConfiguredAudioBuses(int32_t inputConfig, int32_t outputConfig)
{
  // Buses are appended in the order of the configuration, so the index the host uses later is the
  // position in that list.
  auto addBuses = [this](const std::vector<BusSpec>& buses, bool input) {
    const auto count = static_cast<int32_t>(buses.size());
    for (int32_t i = 0; i < count; ++i)
    {
      std::string name;
      DescribeBus(input ? kBusInput : kBusOutput, i, count, name);
      Vst::String128 title{};
      Vst3Text::Widen(name, title, 128);
      const auto arrangement = ArrangementForChannels(buses[static_cast<size_t>(i)].channelCount);
      // Only the first bus of a direction is main and active by default; the others are auxiliary
      // and wait for the host to activate them. Inputs of 2 and 1 channels give an active main bus
      // and an inactive auxiliary one.
      const auto busType = i == 0 ? Vst::kMain : Vst::kAux;
      const int32 flags = i == 0 ? Vst::BusInfo::kDefaultActive : 0;
      if (input)
        addAudioInput(title, arrangement, busType, flags);
      else
        addAudioOutput(title, arrangement, busType, flags);
    }
  };
  // The two directions are indexed separately, and an index outside the table adds no bus for its
  // direction.
  if (inputConfig >= 0 && inputConfig < static_cast<int32_t>(IoConfigs().size()))
    addBuses(IoConfigs()[static_cast<size_t>(inputConfig)].inputs, true);
  if (outputConfig >= 0 && outputConfig < static_cast<int32_t>(IoConfigs().size()))
    addBuses(IoConfigs()[static_cast<size_t>(outputConfig)].outputs, false);
}

void Vst3Plugin::SetUpBuses()
{
  // The index is asked for once per direction, so the buses declared at first may pair the inputs
  // of one configuration with the outputs of another. setBusArrangements later replaces them with
  // a single matching configuration.
  int32_t inputConfig = 0;
  int32_t outputConfig = 0;
  MaxBusCount(kBusInput, &inputConfig);
  const int32_t outputBuses = MaxBusCount(kBusOutput, &outputConfig);
  AddConfiguredAudioBuses(inputConfig, outputConfig);

  // Instruments need an audio output for hosts to accept them.
  if (Kind() == PluginKind::Instrument && outputBuses == 0)
    addAudioOutput(STR16("Dummy Output"), Vst::SpeakerArr::kEmpty, Vst::kMain, 0);
  // Event buses are added only here. A change of arrangement removes just the audio buses, so
  // these stay in place.
  if (AcceptsMidiInput())
    addEventInput(STR16("MIDI Input"), 1, Vst::kMain, Vst::BusInfo::kDefaultActive);
  if (ProducesMidiOutput())
    addEventOutput(STR16("MIDI Output"), 1, Vst::kMain, Vst::BusInfo::kDefaultActive);
}

int32 PLUGIN_API Vst3Plugin::getBusCount(Vst::MediaType type, Vst::BusDirection dir)
{
  Vst::BusList* list = getBusList(type, dir);
  return list ? static_cast<int32>(list->size()) : 0;
}

tresult PLUGIN_API Vst3Plugin::getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& info)
{
  Vst::BusList* list = getBusList(type, dir);
  if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size()))
    return kInvalidArgument;
  // The bus object does not know its media type or direction, so both are filled in here and
  // getInfo adds the rest.
  info.mediaType = type;
  info.direction = dir;
  return list->at(static_cast<size_t>(index))->getInfo(info) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Vst3Plugin::activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state)
{
  Vst::BusList* list = getBusList(type, dir);
  if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size()))
    return kInvalidArgument;
  list->at(static_cast<size_t>(index))->setActive(state);
  return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::setActive(TBool state)
{
  OnActiveChanged(state != 0);
  return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::setBusArrangements(Vst::SpeakerArrangement* inputs, int32 numIns,
                                                  Vst::SpeakerArrangement* outputs, int32 numOuts)
{
  // These hosts ask for layouts they then do not use; the declared buses stay.
  if (IdentifiedHost() == static_cast<int32_t>(HostId::Ardour) ||
      IdentifiedHost() == static_cast<int32_t>(HostId::Mixbus))
    return kResultTrue;

  // No channel may keep a pointer into host buffers laid out for the old buses. This happens
  // before the checks below, so a refused request detaches the channels too; RunAudio binds them
  // again in the next block.
  for (auto* channels : {&InputChannels(), &OutputChannels()})
  {
    for (ChannelState& channel : *channels)
    {
      channel.connected = false;
      Vst3AudioBinding::PointAtScratch(channel);
    }
  }

  if (numIns < 0 || numOuts < 0 || numIns > MaxBusCount(kBusInput) || numOuts > MaxBusCount(kBusOutput))
    return kResultFalse;
  // A null array is accepted only with a count of zero, as the loops below read every announced
  // entry.
  if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
    return kInvalidArgument;

  std::vector<int32_t> inputCounts;
  std::vector<int32_t> outputCounts;
  for (int32 i = 0; i < numIns; ++i)
    inputCounts.push_back(SpeakerCount(inputs[i]));
  for (int32 i = 0; i < numOuts; ++i)
    outputCounts.push_back(SpeakerCount(outputs[i]));

  // Matching goes by channel counts alone, not by speaker positions: a stereo and a mono input
  // become {2, 1}. The declared buses are untouched until a configuration is found.
  const int32_t config = FindIoConfig(inputCounts, outputCounts);
  if (config < 0)
    return kResultFalse;

  // The add calls append, so the old audio buses must go first. One index now serves both
  // directions, since the match covered inputs and outputs together.
  removeAudioBusses();
  AddConfiguredAudioBuses(config, config);
  return kResultTrue;
}

tresult PLUGIN_API Vst3Plugin::getBusArrangement(Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr)
{
  Vst::BusList* list = getBusList(Vst::kAudio, dir);
  if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size()))
    return kInvalidArgument;
  auto* bus = FCast<Vst::AudioBus>(list->at(static_cast<size_t>(index)).get());
  if (bus == nullptr)
    return kResultFalse;
  arr = bus->getArrangement();
  return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::canProcessSampleSize(int32 symbolicSampleSize)
{
  return symbolicSampleSize == Vst::kSample32 || symbolicSampleSize == Vst::kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API Vst3Plugin::getLatencySamples()
{
  // Clamped before the cast: -1 would otherwise reach the host as 4294967295 samples.
  return static_cast<uint32>(std::max(LatencySamples(), 0));
}

uint32 PLUGIN_API Vst3Plugin::getTailSamples()
{
  // INT32_MAX means an endless tail. Without this case the host would be told a finite tail of
  // 2147483647 samples.
  if (TailLength() == INT32_MAX)
    return Vst::kInfiniteTail;
  return static_cast<uint32>(std::max(TailLength(), 0));
}

void Vst3Plugin::SetLatencySamples(int32_t samples)
{
  // The value is stored before the host is notified, because the host may call getLatencySamples
  // in response. Before a handler is set there is nobody to notify.
  Vst3ProcessorBase::SetLatencySamples(samples);
  if (componentHandler)
    componentHandler->restartComponent(Vst::kLatencyChanged);
}

//------------------------------------------------------------------------
// Processing set-up (main thread, never during process)

tresult PLUGIN_API Vst3Plugin::setupProcessing(Vst::ProcessSetup& setup)
{
  if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
    return kResultFalse;
  // Running out of memory must end as a result code here, as an exception may not cross into the
  // host.
  try
  {
    // RunAudio later compares the sample size of each block with this copy.
    processSetup = setup;
    SetUpProcessing(setup.sampleRate, std::max<int32_t>(setup.maxSamplesPerBlock, 0));
    SizeMidiOutputQueue(setup.maxSamplesPerBlock);
  }
  catch (const std::bad_alloc&)
  {
    return kResultFalse; // a block size no memory can hold
  }
  ResetProcessing();
  return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::setProcessing(TBool state)
{
  // The reset happens on stopping, so the next start does not carry on from the old signal.
  if (!state)
    ResetProcessing();
  return kResultOk;
}

//------------------------------------------------------------------------
// process (audio thread)

tresult PLUGIN_API Vst3Plugin::process(Vst::ProcessData& data)
{
  // The order matters: transport and parameters are current before any event is handled, and
  // events are handled before the audio that depends on them is rendered. MIDI output goes last,
  // so it includes what rendering queued. A block of 0 samples still delivers its parameter
  // changes and events.
  FillTransport(data.processContext);
  ApplyParameterChanges(data.inputParameterChanges);
  if (AcceptsMidiInput())
    ConvertInputEvents(data.inputEvents);
  RunAudio(data);
  if (ProducesMidiOutput())
    EmitOutputEvents(data.outputEvents, std::max<int32_t>(data.numSamples, 0));
  else
    ClearQueuedMidi(); // nobody takes it: do not let MIDI thru pile up
  return kResultOk;
}

void Vst3Plugin::FillTransport(const Vst::ProcessContext* context)
{
  // A block without a context reuses the last one received, so the transport does not jump back to
  // defaults.
  if (context != nullptr)
    processContext = *context;
  const Vst::ProcessContext& kept = processContext;
  TransportInfo now;
  now.tempo = kept.tempo;
  now.samplePos =
      (kept.state & Vst::ProcessContext::kProjectTimeMusicValid) ? static_cast<double>(kept.projectTimeSamples) : -1.0;
  now.beatPos = kept.projectTimeMusic;
  now.barStartBeat = kept.barPositionMusic;
  now.loopStartBeat = kept.cycleStartMusic;
  now.loopEndBeat = kept.cycleEndMusic;
  now.timeSigNumerator = kept.timeSigNumerator;
  now.timeSigDenominator = kept.timeSigDenominator;
  now.isPlaying = (kept.state & Vst::ProcessContext::kPlaying) != 0;
  now.isLooping = (kept.state & Vst::ProcessContext::kCycleActive) != 0;
  SetTransport(now);
}

void Vst3Plugin::ApplyParameterChanges(Vst::IParameterChanges* changes)
{
  if (changes == nullptr)
    return;
  const int32 queues = changes->getParameterCount();
  for (int32 q = 0; q < queues; ++q)
  {
    Vst::IParamValueQueue* queue = changes->getParameterData(q);
    if (queue == nullptr)
      continue;
    const int32 points = queue->getPointCount();
    int32 offset = 0;
    Vst::ParamValue value = 0.0;
    // Only the last point of a queue is applied, so a parameter changes at most once per queue and
    // block. Points 0.2, 0.5 and 0.8 at offsets 0, 32 and 64 give the value 0.8 with offset 64.
    if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk)
      continue;

    const Vst::ParamID id = queue->getParameterId();
    // The bypass switch is tested first, then the framework parameters, whose ids are their
    // indices: with 10 parameters, ids 0 to 9. What remains may be a MIDI controller parameter.
    if (id == Vst3Ids::kBypass)
    {
      SetBypassed(value > 0.5);
    }
    else if (id < static_cast<Vst::ParamID>(ParamCount()))
    {
      const auto index = static_cast<int32_t>(id);
      Param* param = GetParam(index);
      // The host sends 0..1, while the parameter stores its own range. The value is set before
      // OnParamChange so that the handler reads the new one.
      param->SetValue(param->FromNormalized(value));
      OnParamChange(index, ParamSource::Host, offset);
    }
    else if (MidiMessage message; Vst3MidiMapping::ToMidiMessage(id, value, offset, message))
    {
      // VST3 hosts deliver MIDI controllers as parameter changes, so this turns them back into
      // messages and treats them like the notes in ConvertInputEvents.
      SendMidiToUi(message);
      HandleMidiInput(message);
    }
  }
}

void Vst3Plugin::ConvertInputEvents(Vst::IEventList* events)
{
  if (events != nullptr)
  {
    const int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i)
    {
      Vst::Event event{};
      if (events->getEvent(i, event) != kResultOk)
        continue;
      // SysEx has variable length and does not fit a MidiMessage, so it takes its own route.
      if (event.type == Vst::Event::kDataEvent)
      {
        HandleSysexInput(Vst3Events::ToSysexMessage(event));
      }
      else if (MidiMessage message; Vst3Events::ToMidiMessage(event, message))
      {
        HandleMidiInput(message);
        SendMidiToUi(message);
      }
    }
  }

  MidiMessage fromUi;
  // Runs even when the host passed no event list, and empties the whole queue after the host's
  // events. These messages are not sent back to the UI they came from.
  while (TakeUiMidi(fromUi))
    HandleMidiInput(fromUi);
}

void Vst3Plugin::RunAudio(Vst::ProcessData& data)
{
  const int32 sampleSize = processSetup.symbolicSampleSize;
  if (sampleSize != Vst::kSample32 && sampleSize != Vst::kSample64)
    return;
  // Buffers of another sample size than the one set up cannot be read
  // safely: the host's pointers would be taken for the wrong type.
  if (data.symbolicSampleSize != sampleSize)
    return;
  // The scratch buffers hold BlockSize() samples; a host that sends more than
  // the largest block it announced gets that many rendered.
  const int32_t frames = std::clamp<int32_t>(data.numSamples, 0, BlockSize());

  Vst3AudioBinding binding(InputChannels(), OutputChannels(), frames, sampleSize == Vst::kSample64);
  // Detaching comes first, so no channel keeps a buffer pointer from an earlier block, whose
  // memory the host may have reused.
  binding.DetachAll();
  binding.BindInputs(data, audioInputs, sidechainStartChannel, sidechainWasActive);
  binding.BindOutputs(data, audioOutputs);

  if (Bypassed())
    PassThroughBypassed(InputPointers(), OutputPointers(), frames);
  else
    RenderBlock(InputPointers(), OutputPointers(), frames);

  // Receives the host's own count, not the clamped one, because the host's buffers are that long.
  binding.ReturnOutputs(std::max<int32_t>(data.numSamples, 0));
}

void Vst3Plugin::EmitOutputEvents(Vst::IEventList* events, int32_t blockLength)
{
  // Without a list the queued messages are kept for a later block instead of being dropped. SysEx
  // from the page is not taken at all and stays in its queue.
  if (events == nullptr)
  {
    CarryQueuedMidiOver(blockLength);
    return;
  }

  const MidiMessage* queued = QueuedMidi();
  const int32_t count = QueuedMidiCount();
  for (int32_t i = 0; i < count; ++i)
  {
    Vst::Event event{};
    // A message for which ToEvent yields no event is skipped.
    if (Vst3Events::ToEvent(queued[i], event))
      events->addEvent(event);
  }
  // Only after the loop, since queued points into the queue being emptied.
  ClearQueuedMidi();

  int32_t taken = 0;
  // At most four records leave per block, each in its own slot because its event refers to the
  // bytes there; the rest wait for the next block.
  while (taken < static_cast<int32_t>(std::size(sysexOut)) && TakeUiSysex(sysexOut[taken]))
  {
    // A malformed record does not advance taken, so the next one overwrites its slot. If the
    // second of three is malformed, the first and third end up in slots 0 and 1.
    if (!Vst3Events::IsWellFormedSysex(sysexOut[taken]))
      continue;
    Vst::Event event = Vst3Events::ToEvent(sysexOut[taken]);
    events->addEvent(event);
    ++taken;
  }
}
