// The processor side of Vst3Plugin: buses and arrangements, processing
// set-up, and the process call (transport, parameter changes, input events,
// audio, output events). process and setProcessing run on the host's audio
// thread and take no lock and allocate nothing; the rest runs on the main
// thread and never overlaps process.

#include "vst3/Vst3Plugin.h"

#include "vst3/Vst3Ids.h"
#include "vst3/Vst3Text.h"

#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <bit>
#include <cmath>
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
  return static_cast<int32_t>(std::popcount(static_cast<uint64_t>(arrangement)));
}

// A normalised value from the host, kept inside 0..1 (not-a-number reads 0).
double ClampNormalized(double value)
{
  if (!(value >= 0.0))
    return 0.0;
  return value > 1.0 ? 1.0 : value;
}

// Rounded, not truncated: hosts send v / 127 as a float, which truncation
// would turn into v - 1 for about half of the values.
uint8_t ToMidiData(double normalized)
{
  return static_cast<uint8_t>(std::lround(ClampNormalized(normalized) * 127.0));
}

void PointAtScratch(ChannelState& channel)
{
  *channel.blockPointer = channel.scratch.data();
  channel.incomingData = nullptr;
}

constexpr int32_t kMidiChannels = 16;

} // namespace

//------------------------------------------------------------------------
// Buses (main thread)

void Vst3Plugin::AddConfiguredAudioBuses(int32_t inputConfig, int32_t outputConfig)
{
  auto addBuses = [this](const std::vector<BusSpec>& buses, bool input) {
    const auto count = static_cast<int32_t>(buses.size());
    for (int32_t i = 0; i < count; ++i)
    {
      std::string name;
      DescribeBus(input ? kBusInput : kBusOutput, i, count, name);
      Vst::String128 title{};
      Vst3Text::Widen(name, title, 128);
      const auto arrangement = ArrangementForChannels(buses[static_cast<size_t>(i)].channelCount);
      const auto busType = i == 0 ? Vst::kMain : Vst::kAux;
      const int32 flags = i == 0 ? Vst::BusInfo::kDefaultActive : 0;
      if (input)
        addAudioInput(title, arrangement, busType, flags);
      else
        addAudioOutput(title, arrangement, busType, flags);
    }
  };
  if (inputConfig >= 0 && inputConfig < static_cast<int32_t>(ioConfigs.size()))
    addBuses(ioConfigs[static_cast<size_t>(inputConfig)].inputs, true);
  if (outputConfig >= 0 && outputConfig < static_cast<int32_t>(ioConfigs.size()))
    addBuses(ioConfigs[static_cast<size_t>(outputConfig)].outputs, false);
}

void Vst3Plugin::SetUpBuses()
{
  int32_t inputConfig = 0;
  int32_t outputConfig = 0;
  MaxBusCount(kBusInput, &inputConfig);
  const int32_t outputBuses = MaxBusCount(kBusOutput, &outputConfig);
  AddConfiguredAudioBuses(inputConfig, outputConfig);

  // Instruments need an audio output for hosts to accept them.
  if (pluginKind == PluginKind::Instrument && outputBuses == 0)
    addAudioOutput(STR16("Dummy Output"), Vst::SpeakerArr::kEmpty, Vst::kMain, 0);
  if (acceptsMidiInput)
    addEventInput(STR16("MIDI Input"), 1, Vst::kMain, Vst::BusInfo::kDefaultActive);
  if (producesMidiOutput)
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

  for (auto* channels : {&inputChannels, &outputChannels})
  {
    for (ChannelState& channel : *channels)
    {
      channel.connected = false;
      PointAtScratch(channel);
    }
  }

  if (numIns < 0 || numOuts < 0 || numIns > MaxBusCount(kBusInput) || numOuts > MaxBusCount(kBusOutput))
    return kResultFalse;
  if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
    return kInvalidArgument;

  std::vector<int32_t> inputCounts;
  std::vector<int32_t> outputCounts;
  for (int32 i = 0; i < numIns; ++i)
    inputCounts.push_back(SpeakerCount(inputs[i]));
  for (int32 i = 0; i < numOuts; ++i)
    outputCounts.push_back(SpeakerCount(outputs[i]));

  const int32_t config = FindIoConfig(inputCounts, outputCounts);
  if (config < 0)
    return kResultFalse;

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
  return static_cast<uint32>(std::max(latencySamples, 0));
}

uint32 PLUGIN_API Vst3Plugin::getTailSamples()
{
  if (tailLength == INT32_MAX)
    return Vst::kInfiniteTail;
  return static_cast<uint32>(std::max(tailLength, 0));
}

void Vst3Plugin::SetLatencySamples(int32_t samples)
{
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
  try
  {
    processSetup = setup;
    sampleRate = setup.sampleRate;
    ResizeBlockBuffers(std::max<int32_t>(setup.maxSamplesPerBlock, 0));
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
  if (!state)
    ResetProcessing();
  return kResultOk;
}

//------------------------------------------------------------------------
// process (audio thread)

tresult PLUGIN_API Vst3Plugin::process(Vst::ProcessData& data)
{
  FillTransport(data.processContext);
  ApplyParameterChanges(data.inputParameterChanges);
  if (acceptsMidiInput)
    ConvertInputEvents(data.inputEvents);
  RunAudio(data);
  if (producesMidiOutput)
    EmitOutputEvents(data.outputEvents, std::max<int32_t>(data.numSamples, 0));
  else
    ClearQueuedMidi(); // nobody takes it: do not let MIDI thru pile up
  return kResultOk;
}

void Vst3Plugin::FillTransport(const Vst::ProcessContext* context)
{
  if (context != nullptr)
    processContext = *context;
  const Vst::ProcessContext& kept = processContext;
  transport.tempo = kept.tempo;
  transport.samplePos =
      (kept.state & Vst::ProcessContext::kProjectTimeMusicValid) ? static_cast<double>(kept.projectTimeSamples) : -1.0;
  transport.beatPos = kept.projectTimeMusic;
  transport.barStartBeat = kept.barPositionMusic;
  transport.loopStartBeat = kept.cycleStartMusic;
  transport.loopEndBeat = kept.cycleEndMusic;
  transport.timeSigNumerator = kept.timeSigNumerator;
  transport.timeSigDenominator = kept.timeSigDenominator;
  transport.isPlaying = (kept.state & Vst::ProcessContext::kPlaying) != 0;
  transport.isLooping = (kept.state & Vst::ProcessContext::kCycleActive) != 0;
  renderingOffline = processSetup.processMode == Vst::kOffline;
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
    if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk)
      continue;

    const Vst::ParamID id = queue->getParameterId();
    if (id == Vst3Ids::kBypass)
    {
      bypassed = value > 0.5;
    }
    else if (id < static_cast<Vst::ParamID>(ParamCount()))
    {
      const auto index = static_cast<int32_t>(id);
      Param* param = GetParam(index);
      param->SetValue(param->FromNormalized(value));
      OnParamChange(index, ParamSource::Host, offset);
    }
    else if (id >= Vst3Ids::kFirstMidiController)
    {
      const uint32_t k = id - Vst3Ids::kFirstMidiController;
      const uint32_t channel = k / Vst3Ids::kMidiSlotsPerChannel;
      const auto slot = static_cast<int32_t>(k % Vst3Ids::kMidiSlotsPerChannel);
      if (channel >= kMidiChannels) // no such MIDI channel: a status byte could not hold it
        continue;
      MidiMessage message;
      message.sampleOffset = offset;
      if (slot == Vst3Ids::kChannelPressureSlot)
      {
        message.status = static_cast<uint8_t>(0xD0 + channel);
        message.data1 = ToMidiData(value);
      }
      else if (slot == Vst3Ids::kPitchBendSlot)
      {
        // Rounded to the nearest of the 16384 steps, so b / 16383 comes
        // back as b; one half is still the centre, 8192.
        const auto bend = static_cast<int32_t>(std::lround(ClampNormalized(value) * 16383.0));
        message.status = static_cast<uint8_t>(0xE0 + channel);
        message.data1 = static_cast<uint8_t>(bend & 0x7F);
        message.data2 = static_cast<uint8_t>((bend >> 7) & 0x7F);
      }
      else
      {
        message.status = static_cast<uint8_t>(0xB0 + channel);
        message.data1 = static_cast<uint8_t>(slot);
        message.data2 = ToMidiData(value);
      }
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
      MidiMessage message;
      message.sampleOffset = event.sampleOffset;
      int32_t channel = 0;
      int32_t pitch = 0;
      switch (event.type)
      {
      case Vst::Event::kNoteOnEvent:
        channel = event.noteOn.channel;
        pitch = event.noteOn.pitch;
        message.status = 0x90;
        message.data2 = ToMidiData(event.noteOn.velocity);
        break;
      case Vst::Event::kNoteOffEvent:
        channel = event.noteOff.channel;
        pitch = event.noteOff.pitch;
        message.status = 0x80;
        message.data2 = 0;
        break;
      case Vst::Event::kPolyPressureEvent:
        channel = event.polyPressure.channel;
        pitch = event.polyPressure.pitch;
        message.status = 0xA0;
        message.data2 = ToMidiData(event.polyPressure.pressure);
        break;
      case Vst::Event::kDataEvent:
      {
        SysexMessage sysex;
        sysex.sampleOffset = event.sampleOffset;
        sysex.size = static_cast<int32_t>(event.data.size);
        sysex.data = event.data.bytes;
        HandleSysexInput(sysex);
        continue;
      }
      default: continue;
      }
      // Channels and pitches a MIDI byte cannot carry are not MIDI.
      if (channel < 0 || channel >= kMidiChannels || pitch < 0 || pitch > 127)
        continue;
      message.status = static_cast<uint8_t>(message.status + channel);
      message.data1 = static_cast<uint8_t>(pitch);
      HandleMidiInput(message);
      SendMidiToUi(message);
    }
  }

  MidiMessage fromUi;
  while (TakeUiMidi(fromUi))
    HandleMidiInput(fromUi);
}

void Vst3Plugin::BindBus(const Vst::AudioBusBuffers& bus, bool input, int32_t firstChannel, int32_t sampleCount,
                         bool use64)
{
  auto& channels = input ? inputChannels : outputChannels;
  const auto total = static_cast<int32_t>(channels.size());
  const int32_t end = std::min(total, firstChannel + std::max<int32_t>(bus.numChannels, 0));
  int32_t hostChannel = 0;
  for (int32_t c = std::max(firstChannel, 0); c < end; ++c)
  {
    ChannelState& channel = channels[static_cast<size_t>(c)];
    if (!channel.connected)
      continue;
    const int32_t h = hostChannel++;
    if (h >= bus.numChannels)
      break;
    if (use64)
    {
      double* buffer = bus.channelBuffers64 ? bus.channelBuffers64[h] : nullptr;
      if (buffer == nullptr)
      {
        PointAtScratch(channel);
        continue;
      }
      *channel.blockPointer = buffer;
      channel.incomingData = buffer;
      continue;
    }
    float* buffer = bus.channelBuffers32 ? bus.channelBuffers32[h] : nullptr;
    PointAtScratch(channel);
    if (buffer == nullptr)
      continue;
    if (input)
    {
      double* scratch = channel.scratch.data();
      for (int32_t s = 0; s < sampleCount; ++s)
        scratch[s] = buffer[s];
    }
    else
    {
      channel.incomingData = buffer; // converted back after rendering
    }
  }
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
  const bool use64 = sampleSize == Vst::kSample64;
  // The scratch buffers hold blockSize samples; a host that sends more than
  // the largest block it announced gets that many rendered.
  const int32_t frames = std::clamp<int32_t>(data.numSamples, 0, blockSize);

  // Nothing may keep pointing at a host buffer of an earlier block.
  for (auto* channels : {&inputChannels, &outputChannels})
    for (ChannelState& channel : *channels)
      PointAtScratch(channel);

  if (data.numInputs > 0 && data.inputs != nullptr)
  {
    for (ChannelState& channel : inputChannels)
      channel.connected = false;
    const auto declaredInputs = static_cast<int32_t>(audioInputs.size());
    const auto mainChannels = std::min<int32_t>(InputChannelCount(), data.inputs[0].numChannels);
    if (declaredInputs < 2)
    {
      for (int32_t c = 0; c < mainChannels; ++c)
        inputChannels[static_cast<size_t>(c)].connected = true;
      BindBus(data.inputs[0], true, 0, frames, use64);
    }
    else
    {
      const bool sidechainActive = audioInputs[1] && audioInputs[1]->isActive();
      if (!sidechainActive)
      {
        if (sidechainWasActive)
        {
          for (auto* channels : {&inputChannels, &outputChannels})
            for (ChannelState& channel : *channels)
              std::fill(channel.scratch.begin(), channel.scratch.end(), 0.0);
          sidechainWasActive = false;
        }
        for (int32_t c = 0; c < mainChannels; ++c)
          inputChannels[static_cast<size_t>(c)].connected = true;
        BindBus(data.inputs[0], true, 0, frames, use64);
      }
      else
      {
        sidechainWasActive = true;
        for (int32_t c = 0; c < mainChannels; ++c)
          inputChannels[static_cast<size_t>(c)].connected = true;
        if (data.numInputs > 1)
        {
          const int32_t first = std::max(sidechainStartChannel, 0);
          const int32_t end = std::min<int32_t>(InputChannelCount(), first + data.inputs[1].numChannels);
          for (int32_t c = first; c < end; ++c)
            inputChannels[static_cast<size_t>(c)].connected = true;
        }
        BindBus(data.inputs[0], true, 0, frames, use64);
        if (data.numInputs > 1)
          BindBus(data.inputs[1], true, std::max(sidechainStartChannel, 0), frames, use64);
      }
    }
  }

  if (data.outputs != nullptr)
  {
    int32_t c = 0;
    for (int32 i = 0; i < data.numOutputs; ++i)
    {
      const Vst::AudioBusBuffers& bus = data.outputs[i];
      const int32_t n = std::max<int32_t>(bus.numChannels, 0);
      const bool active = i < static_cast<int32>(audioOutputs.size()) && audioOutputs[static_cast<size_t>(i)] &&
                          audioOutputs[static_cast<size_t>(i)]->isActive();
      for (int32_t k = c; k < OutputChannelCount(); ++k)
      {
        ChannelState& channel = outputChannels[static_cast<size_t>(k)];
        channel.connected = k < c + n ? active : false;
        PointAtScratch(channel);
      }
      BindBus(bus, false, c, frames, use64);
      c += n;
    }
  }

  if (bypassed)
    PassThroughBypassed(frames);
  else
    RenderBlock(inputPointers.data(), outputPointers.data(), frames);

  // Back to the host's buffers; samples beyond what was rendered (a block
  // longer than announced) are silence.
  const int32_t hostFrames = std::max<int32_t>(data.numSamples, 0);
  for (ChannelState& channel : outputChannels)
  {
    if (!channel.connected || channel.incomingData == nullptr)
      continue;
    if (use64)
    {
      auto* out = static_cast<double*>(const_cast<void*>(channel.incomingData));
      std::fill(out + frames, out + hostFrames, 0.0);
      continue;
    }
    auto* out = static_cast<float*>(const_cast<void*>(channel.incomingData));
    const double* scratch = channel.scratch.data();
    for (int32_t s = 0; s < frames; ++s)
      out[s] = static_cast<float>(scratch[s]);
    std::fill(out + frames, out + hostFrames, 0.0f);
  }
}

void Vst3Plugin::EmitOutputEvents(Vst::IEventList* events, int32_t blockLength)
{
  if (events == nullptr)
  {
    CarryQueuedMidiOver(blockLength);
    return;
  }

  const MidiMessage* queued = QueuedMidi();
  const int32_t count = QueuedMidiCount();
  for (int32_t i = 0; i < count; ++i)
  {
    const MidiMessage& message = queued[i];
    Vst::Event event{};
    event.busIndex = 0;
    event.sampleOffset = message.sampleOffset;
    event.ppqPosition = 0;
    event.flags = 0;
    const auto channel = static_cast<int8>(message.status & 0x0F);
    switch (message.status & 0xF0)
    {
    case 0x90:
      event.type = Vst::Event::kNoteOnEvent;
      event.noteOn.channel = channel;
      event.noteOn.pitch = message.data1;
      event.noteOn.velocity = static_cast<float>(message.data2) / 127.0f;
      event.noteOn.noteId = 0;
      break;
    case 0x80:
      event.type = Vst::Event::kNoteOffEvent;
      event.noteOff.channel = channel;
      event.noteOff.pitch = message.data1;
      event.noteOff.velocity = static_cast<float>(message.data2) / 127.0f;
      event.noteOff.noteId = 0;
      break;
    case 0xA0:
    case 0xB0:
    case 0xC0:
    case 0xD0:
    case 0xE0:
    {
      event.type = Vst::Event::kLegacyMIDICCOutEvent;
      auto& cc = event.midiCCOut;
      cc.channel = channel;
      cc.value = static_cast<int8>(message.data1);
      cc.value2 = static_cast<int8>(message.data2);
      switch (message.status & 0xF0)
      {
      case 0xA0: cc.controlNumber = Vst::kCtrlPolyPressure; break;
      case 0xB0:
        cc.controlNumber = message.data1;
        cc.value = static_cast<int8>(message.data2);
        cc.value2 = 0;
        break;
      case 0xC0:
        cc.controlNumber = Vst::kCtrlProgramChange;
        cc.value2 = 0;
        break;
      case 0xD0: cc.controlNumber = Vst::kAfterTouch; break;
      default: cc.controlNumber = Vst::kPitchBend; break;
      }
      break;
    }
    default: continue; // system messages have no event here
    }
    events->addEvent(event);
  }
  ClearQueuedMidi();

  int32_t taken = 0;
  while (taken < static_cast<int32_t>(std::size(sysexOut)) && TakeUiSysex(sysexOut[taken]))
  {
    const QueuedSysex& record = sysexOut[taken];
    Vst::Event event{};
    event.busIndex = 0;
    event.sampleOffset = record.sampleOffset;
    event.type = Vst::Event::kDataEvent;
    event.data.type = Vst::DataEvent::kMidiSysEx;
    event.data.size = static_cast<uint32>(std::clamp<int32_t>(record.size, 0, QueuedSysex::kMaxBytes));
    event.data.bytes = record.data;
    events->addEvent(event);
    ++taken;
  }
}
