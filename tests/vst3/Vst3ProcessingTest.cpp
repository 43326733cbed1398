// The processor side through the VST3 interfaces: buses, arrangements,
// set-up, and process (transport, parameter changes, MIDI in and out, audio).

#include "Vst3TestSupport.h"

#include "vst3/Vst3Text.h"

#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"

#include <array>
#include <utility>

using namespace vst3test;
using namespace Steinberg;

namespace
{

// One host block: stereo output buffers of either sample size, event lists
// and parameter changes.
struct HostBlock
{
  // The buffers hold 1024 frames of -1, a value the tests never expect from the plugin, so a
  // sample that is still -1 was not written. Keep samples below 1024 so that a write past the
  // block lands in the buffer and can be seen.
  explicit HostBlock(int32 samples = 256, int32 sampleSize = Vst::kSample32) : outputEvents(4096)
  {
    for (int c = 0; c < 2; ++c)
    {
      buffers32[c].assign(1024, -1.0f);
      buffers64[c].assign(1024, -1.0);
      pointers32[c] = buffers32[c].data();
      pointers64[c] = buffers64[c].data();
    }
    output.numChannels = 2;
    data.numSamples = samples;
    data.symbolicSampleSize = sampleSize;
    // The two channel pointers share one union in AudioBusBuffers, so only the one that matches
    // the sample size may be set.
    if (sampleSize == Vst::kSample32)
      output.channelBuffers32 = pointers32.data();
    else
      output.channelBuffers64 = pointers64.data();
    data.numOutputs = 1;
    data.outputs = &output;
    // data points into this object's own members, so a block must not be copied or moved once
    // built, and it must outlive the process call.
    data.inputEvents = &inputEvents;
    data.outputEvents = &outputEvents;
    data.inputParameterChanges = &changes;
  }

  // A second change to the same id adds a point to the queue that exists already. index only
  // receives positions, first the queue's and then the point's, and neither is needed.
  void AddChange(Vst::ParamID id, int32 offset, double value)
  {
    int32 index = 0;
    Vst::IParamValueQueue* queue = changes.addParameterData(id, index);
    queue->addPoint(offset, value, index);
  }
  // Channels count from 0. Nothing is range-checked, because some tests send a channel or pitch
  // that MIDI does not have.
  void AddNoteOn(int16 channel, int16 pitch, float velocity, int32 offset = 0)
  {
    Vst::Event event{};
    event.type = Vst::Event::kNoteOnEvent;
    event.sampleOffset = offset;
    event.noteOn.channel = channel;
    event.noteOn.pitch = pitch;
    event.noteOn.velocity = velocity;
    inputEvents.addEvent(event);
  }
  // The events are copied, but a data event carries only a pointer to its bytes, so look at those
  // before the next process call.
  std::vector<Vst::Event> Sent()
  {
    std::vector<Vst::Event> events;
    for (int32 i = 0; i < outputEvents.getEventCount(); ++i)
    {
      Vst::Event event{};
      outputEvents.getEvent(i, event);
      events.push_back(event);
    }
    return events;
  }
  void Clear()
  {
    inputEvents.clear();
    outputEvents.clear();
    changes.clearQueue();
  }

  std::array<std::vector<float>, 2> buffers32;
  std::array<std::vector<double>, 2> buffers64;
  std::array<float*, 2> pointers32{};
  std::array<double*, 2> pointers64{};
  Vst::AudioBusBuffers output{};
  Vst::EventList inputEvents{256};
  Vst::EventList outputEvents;
  Vst::ParameterChanges changes{64};
  Vst::ProcessData data{};
};

// Each test starts with a plugin that is set up, active and processing at 32 bits and 48 kHz, with
// 512 frames as its largest block.
class ProcessingTest : public PluginTest
{
protected:
  void SetUp() override
  {
    // The base fixture has to run first, since Setup already works on the plugin.
    PluginTest::SetUp();
    Setup(Vst::kSample32, 512);
  }
  // The calls follow the order a host uses: sample size and largest block first, then the bus,
  // then active, then processing. Tests that need another sample size call this again.
  void Setup(int32 sampleSize, int32 maxBlock)
  {
    Vst::ProcessSetup setup{Vst::kRealtime, sampleSize, maxBlock, 48000.0};
    ASSERT_EQ(plugin->setupProcessing(setup), kResultOk);
    // Buses start inactive; hosts activate the ones they use.
    ASSERT_EQ(plugin->activateBus(Vst::kAudio, Vst::kOutput, 0, true), kResultOk);
    ASSERT_EQ(plugin->setActive(true), kResultOk);
    ASSERT_EQ(plugin->setProcessing(true), kResultOk);
  }
  // What the next idle tick hands to the page.
  std::vector<MidiMessage> DrainToUi()
  {
    // Moving the simulated clock by one idle period lets the timer fire, so no test waits in real
    // time.
    sim.Advance(PluginApiBase::kIdleTimerMs);
    // Taking the list and leaving an empty one means each call returns only what arrived since the
    // last.
    return std::exchange(plugin->toPage, {});
  }
  // Room for 64 messages is reserved ahead, so recording up to that many does not make the vector
  // grow inside process.
  void SetUpMidiCapture() { plugin->midiIn.reserve(64); }
};

bool Same(const MidiMessage& a, const MidiMessage& b)
{
  return a.sampleOffset == b.sampleOffset && a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2;
}

// The bytes are stored as given, which lets tests build messages outside MIDI's ranges, such as
// pitch 200.
MidiMessage Msg(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2)
{
  MidiMessage message;
  message.sampleOffset = offset;
  message.status = status;
  message.data1 = data1;
  message.data2 = data2;
  return message;
}

//------------------------------------------------------------------------
// Buses and arrangements

TEST_F(ProcessingTest, DeclaresAStereoOutputAndTheTwoMidiBuses)
{
  EXPECT_EQ(plugin->getBusCount(Vst::kAudio, Vst::kInput), 0);
  EXPECT_EQ(plugin->getBusCount(Vst::kAudio, Vst::kOutput), 1);
  EXPECT_EQ(plugin->getBusCount(Vst::kEvent, Vst::kInput), 1);
  EXPECT_EQ(plugin->getBusCount(Vst::kEvent, Vst::kOutput), 1);
  // 7 is not a media type of VST3, and an unknown type has no buses.
  EXPECT_EQ(plugin->getBusCount(7, Vst::kOutput), 0);

  const struct
  {
    Vst::MediaType type;
    Vst::BusDirection dir;
    const char* name;
    int32 channels;
  } buses[] = {{Vst::kAudio, Vst::kOutput, "Output", 2},
               {Vst::kEvent, Vst::kInput, "MIDI Input", 1},
               {Vst::kEvent, Vst::kOutput, "MIDI Output", 1},
               {Vst::kEvent, 5, "MIDI Output", 1}}; // any other direction counts as output
  for (const auto& bus : buses)
  {
    Vst::BusInfo info{};
    ASSERT_EQ(plugin->getBusInfo(bus.type, bus.dir, 0, info), kResultOk) << bus.name;
    // The name field is a fixed array of 128 UTF-16 units, so it is turned into a byte string
    // before the comparison.
    EXPECT_EQ(Vst3Text::LowBytes(info.name, 128), bus.name);
    EXPECT_EQ(info.channelCount, bus.channels);
    EXPECT_EQ(info.busType, Vst::kMain);
    // The flag only advises the host to switch the bus on; it does not say that the bus is active
    // now.
    EXPECT_EQ(info.flags, static_cast<uint32>(Vst::BusInfo::kDefaultActive));
  }

  Vst::BusInfo info{};
  // Each direction has at most one bus, so 0 is the only index that can be valid. 1 and -1 test
  // both sides of it, and for audio input even 0 fails.
  EXPECT_EQ(plugin->getBusInfo(Vst::kAudio, Vst::kOutput, 1, info), kInvalidArgument);
  EXPECT_EQ(plugin->getBusInfo(Vst::kAudio, Vst::kOutput, -1, info), kInvalidArgument);
  EXPECT_EQ(plugin->getBusInfo(Vst::kAudio, Vst::kInput, 0, info), kInvalidArgument);
  EXPECT_EQ(plugin->getBusInfo(9, Vst::kOutput, 0, info), kInvalidArgument);
  EXPECT_EQ(plugin->activateBus(Vst::kAudio, Vst::kOutput, 0, true), kResultOk);
  EXPECT_EQ(plugin->activateBus(Vst::kAudio, Vst::kOutput, 1, true), kInvalidArgument);
  EXPECT_EQ(plugin->activateBus(Vst::kEvent, Vst::kInput, -1, true), kInvalidArgument);

  Vst::SpeakerArrangement arrangement = 0;
  ASSERT_EQ(plugin->getBusArrangement(Vst::kOutput, 0, arrangement), kResultOk);
  EXPECT_EQ(arrangement, Vst::SpeakerArr::kStereo);
  EXPECT_EQ(plugin->getBusArrangement(Vst::kOutput, 1, arrangement), kInvalidArgument);
  EXPECT_EQ(plugin->getBusArrangement(Vst::kInput, 0, arrangement), kInvalidArgument);
}

TEST_F(ProcessingTest, AcceptsOnlyOneTwoSpeakerOutputAndAlwaysDeclaresStereo)
{
  using namespace Vst::SpeakerArr;
  const struct
  {
    std::vector<Vst::SpeakerArrangement> ins;
    std::vector<Vst::SpeakerArrangement> outs;
    // A request passes only with no inputs and exactly one output of two speakers. kStereoSurround
    // passes because it also has two speakers, though not the left and right pair.
    tresult result;
  } cases[] = {
      {{}, {kStereo}, kResultTrue},
      {{}, {kStereoSurround}, kResultTrue},
      {{}, {kMono}, kResultFalse},
      {{}, {kStereo, kStereo}, kResultFalse},
      {{kStereo}, {kStereo}, kResultFalse},
      {{}, {}, kResultFalse},
      {{}, {k51}, kResultFalse},
  };
  for (const auto& c : cases)
  {
    // setBusArrangements takes pointers to non-const data, so each case works on its own copies.
    auto ins = c.ins;
    auto outs = c.outs;
    EXPECT_EQ(plugin->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                         static_cast<int32>(outs.size())),
              c.result);
    // This runs after accepted and refused requests alike. Even an accepted kStereoSurround leaves
    // the declared arrangement at kStereo.
    Vst::SpeakerArrangement arrangement = 0;
    ASSERT_EQ(plugin->getBusArrangement(Vst::kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, kStereo);
    EXPECT_EQ(plugin->getBusCount(Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ(plugin->getBusCount(Vst::kEvent, Vst::kOutput), 1);
  }
}

TEST(ArrangementHosts, ArdourAndMixbusRequestsChangeNothing)
{
  // The host is recognised by the name it gives in initialize, and the names here carry a version
  // number after the product.
  for (const char* name : {"Ardour 8", "Mixbus 10"})
  {
    platform::sim::Simulation sim;
    NamedHost host(name);
    // The object starts with one reference. terminate must come before the release that gives it
    // up, and host is declared earlier so that it outlives the plugin.
    auto* plugin = new RecordingPlugin();
    ASSERT_EQ(plugin->initialize(&host), kResultOk);
    Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
    // The same mono request gets kResultFalse in the test above. Here it is answered with
    // kResultTrue but, as the next lines show, still not followed.
    EXPECT_EQ(plugin->setBusArrangements(nullptr, 0, &mono, 1), kResultTrue) << name;
    Vst::SpeakerArrangement arrangement = 0;
    plugin->getBusArrangement(Vst::kOutput, 0, arrangement);
    EXPECT_EQ(arrangement, Vst::SpeakerArr::kStereo);
    plugin->terminate();
    plugin->release();
  }
}

TEST(SpeakerArrangements, ChannelCountTable)
{
  using namespace Vst::SpeakerArr;
  // Counts without a layout give kEmpty: 11 falls in the gap between 10 and 16, and -64 shows that
  // a negative count is handled too.
  const std::pair<int32_t, Vst::SpeakerArrangement> table[] = {
      {0, kEmpty}, {1, kMono},   {2, kStereo},           {3, k30Cine},  {4, kAmbi1stOrderACN},
      {5, k50},    {6, k51},     {7, k70Cine},           {8, k71Music}, {9, kAmbi2cdOrderACN},
      {10, k71_2}, {11, kEmpty}, {16, kAmbi3rdOrderACN}, {-64, kEmpty},
  };
  for (const auto& [channels, arrangement] : table)
    EXPECT_EQ(Vst3ProcessorBase::ArrangementForChannels(channels), arrangement) << channels;
}

//------------------------------------------------------------------------
// Set-up

TEST_F(ProcessingTest, SetUpAcceptsBothSampleSizesAndResets)
{
  EXPECT_EQ(plugin->canProcessSampleSize(Vst::kSample32), kResultTrue);
  EXPECT_EQ(plugin->canProcessSampleSize(Vst::kSample64), kResultTrue);
  EXPECT_EQ(plugin->canProcessSampleSize(2), kResultFalse);

  // The fixture's own set-up may already have caused resets, so the test counts from here and not
  // from zero.
  const int resets = plugin->resets;
  Vst::ProcessSetup bad{Vst::kRealtime, 3, 512, 44100.0};
  EXPECT_EQ(plugin->setupProcessing(bad), kResultFalse);
  // A refused set-up must change nothing, so it causes no reset.
  EXPECT_EQ(plugin->resets, resets);

  Vst::ProcessSetup setup{Vst::kOffline, Vst::kSample64, 1000, 96000.0};
  EXPECT_EQ(plugin->setupProcessing(setup), kResultOk);
  EXPECT_EQ(plugin->resets, resets + 1);
  EXPECT_EQ(plugin->SampleRate(), 96000.0);
  EXPECT_EQ(plugin->BlockSize(), 1000);
  EXPECT_GE(plugin->MidiOutCapacity(), 1024) << "at least one message per sample of the largest block";
  // Sixteen channels of 128 notes make 2048 note-offs, so a capacity of 2064 holds them with 16
  // places to spare.
  EXPECT_GE(plugin->MidiOutCapacity(), 2064) << "a whole release of every note fits";

  // Starting does not reset, because the set-up just did; stopping does, so the count rises by one
  // only after the call with false.
  EXPECT_EQ(plugin->setProcessing(true), kResultOk);
  EXPECT_EQ(plugin->resets, resets + 1);
  EXPECT_EQ(plugin->setProcessing(false), kResultOk);
  EXPECT_EQ(plugin->resets, resets + 2);
  EXPECT_EQ(plugin->getLatencySamples(), 0u);
  EXPECT_EQ(plugin->getTailSamples(), 0u);
  // INT32_MAX stands for an endless tail and must become VST3's own constant, which is a larger
  // unsigned value than the number passed in.
  plugin->SetTailLength(INT32_MAX);
  EXPECT_EQ(plugin->getTailSamples(), Vst::kInfiniteTail);
}

//------------------------------------------------------------------------
// Transport

TEST_F(ProcessingTest, WithoutAnyContextTheTransportIsAllZero)
{
  HostBlock block;
  ASSERT_EQ(plugin->process(block.data), kResultOk);
  const TransportInfo& t = plugin->Transport();
  EXPECT_EQ(t.tempo, 0.0);
  EXPECT_EQ(t.timeSigNumerator, 0);
  EXPECT_EQ(t.timeSigDenominator, 0);
  // -1 marks a missing position, since 0 would be a real one: the start of the project.
  EXPECT_EQ(t.samplePos, -1.0);
  EXPECT_EQ(t.beatPos, 0.0);
  EXPECT_FALSE(t.isPlaying);
}

TEST_F(ProcessingTest, TheContextFillsTheTransportAndIsKeptForBlocksWithout)
{
  Vst::ProcessContext context{};
  // Only these three flags are set. Tempo, bar position and time signature are still expected
  // below, so they are taken over without their own validity flags.
  context.state =
      Vst::ProcessContext::kPlaying | Vst::ProcessContext::kCycleActive | Vst::ProcessContext::kProjectTimeMusicValid;
  context.tempo = 96.0;
  context.projectTimeSamples = 48000;
  context.projectTimeMusic = 2.5;
  context.barPositionMusic = 0.0;
  context.cycleStartMusic = 1.0;
  context.cycleEndMusic = 9.0;
  context.timeSigNumerator = 3;
  context.timeSigDenominator = 8;
  HostBlock block;
  block.data.processContext = &context;
  plugin->process(block.data);
  // The second block brings no context, so the values checked below must be the ones kept from the
  // first block.
  block.data.processContext = nullptr;
  plugin->process(block.data);

  const TransportInfo& t = plugin->Transport();
  EXPECT_EQ(t.tempo, 96.0);
  EXPECT_EQ(t.samplePos, 48000.0);
  EXPECT_EQ(t.beatPos, 2.5);
  EXPECT_EQ(t.barStartBeat, 0.0);
  EXPECT_EQ(t.loopStartBeat, 1.0);
  EXPECT_EQ(t.loopEndBeat, 9.0);
  EXPECT_EQ(t.timeSigNumerator, 3);
  EXPECT_EQ(t.timeSigDenominator, 8);
  EXPECT_TRUE(t.isPlaying);
  EXPECT_TRUE(t.isLooping);

  // Without the musical-time flag there is no sample position.
  context.state = 0;
  // The context still holds 48000 as its sample position, so the -1 below comes from the cleared
  // flags and not from the number.
  block.data.processContext = &context;
  plugin->process(block.data);
  EXPECT_EQ(plugin->Transport().samplePos, -1.0);
  EXPECT_FALSE(plugin->Transport().isPlaying);
}

//------------------------------------------------------------------------
// MIDI in

TEST_F(ProcessingTest, InputEventsBecomeMidiMessagesForThePluginAndTheEditor)
{
  SetUpMidiCapture();
  HostBlock block;
  // A velocity of 0.5 gives 0.5 * 127 = 63.5, which rounds to 64.
  block.AddNoteOn(0, 60, 0.5f, 12);
  Vst::Event off{};
  off.type = Vst::Event::kNoteOffEvent;
  off.sampleOffset = 20;
  off.noteOff.channel = 2;
  off.noteOff.pitch = 61;
  // The release velocity is dropped: the message expected for this event has 0 as its second data
  // byte.
  off.noteOff.velocity = 1.0f;
  block.inputEvents.addEvent(off);
  Vst::Event pressure{};
  pressure.type = Vst::Event::kPolyPressureEvent;
  pressure.sampleOffset = 30;
  pressure.polyPressure.channel = 15;
  pressure.polyPressure.pitch = 62;
  pressure.polyPressure.pressure = 1.0f;
  block.inputEvents.addEvent(pressure);
  block.AddNoteOn(16, 60, 1.0f); // no such MIDI channel
  block.AddNoteOn(0, 300, 1.0f); // no such pitch
  // This message comes from the editor's side. It follows the host's events in the expected list
  // although its offset is 0, so the two sources are joined one after the other and not sorted.
  plugin->QueueMidiForProcessor(Msg(0, 0x91, 40, 100));

  plugin->process(block.data);

  const std::vector<MidiMessage> expected = {Msg(12, 0x90, 60, 64), Msg(20, 0x82, 61, 0), Msg(30, 0xAF, 62, 127),
                                             Msg(0, 0x91, 40, 100)};
  ASSERT_EQ(plugin->midiIn.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(Same(plugin->midiIn[i], expected[i])) << i;
  // The editor's own message is last in expected, so comparing the first three entries also shows
  // that it was not echoed.
  const auto toUi = DrainToUi();
  ASSERT_EQ(toUi.size(), 3u) << "the page sees the host's notes, not its own";
  for (size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(Same(toUi[i], expected[i])) << i;
}

TEST_F(ProcessingTest, ControllerParametersBecomeMidiMessages)
{
  SetUpMidiCapture();
  // The id is 65538 + 130 * channel + controller, with the channel counted from 0. Slot 128
  // (65666) is channel pressure and slot 129 (65667) is pitch bend. A bend of 0.5 gives 8191.5,
  // which rounds to 8192 and splits into 0 for the low seven bits and 64 for the high seven.
  const struct
  {
    Vst::ParamID id;
    double value;
    MidiMessage expected;
  } cases[] = {
      {65538 + 7, 1.0, Msg(5, 0xB0, 7, 127)},
      {65538 + 64, 0.5, Msg(5, 0xB0, 64, 64)},
      {65666, 1.0, Msg(5, 0xD0, 127, 0)},
      {65667, 0.0, Msg(5, 0xE0, 0, 0)},
      {65667, 0.5, Msg(5, 0xE0, 0, 64)},
      {65667, 1.0, Msg(5, 0xE0, 127, 127)},
      {65538 + 130 + 7, 1.0, Msg(5, 0xB1, 7, 127)}, // channel 2 by the same formula
  };
  for (const auto& c : cases)
  {
    plugin->midiIn.clear();
    HostBlock block;
    block.AddChange(c.id, 5, c.value);
    plugin->process(block.data);
    ASSERT_EQ(plugin->midiIn.size(), 1u) << c.id << " " << c.value;
    EXPECT_TRUE(Same(plugin->midiIn[0], c.expected)) << c.id << " " << c.value;
    // Draining in every pass keeps one case's message from being counted in the next.
    const auto toUi = DrainToUi();
    ASSERT_EQ(toUi.size(), 1u);
    EXPECT_TRUE(Same(toUi[0], c.expected));
  }

  // Ids beyond sixteen MIDI channels and the unused id change nothing.
  plugin->midiIn.clear();
  HostBlock block;
  // 65538 + 2080 = 67618 is the first id after the sixteenth channel, and 65537 sits just below
  // the first controller. 4000000000 does not fit a signed 32-bit number, so the range check has
  // to hold there as well.
  block.AddChange(65538 + 130 * 16, 0, 1.0);
  block.AddChange(65537, 0, 1.0);
  block.AddChange(4000000000u, 0, 1.0);
  plugin->process(block.data);
  EXPECT_TRUE(plugin->midiIn.empty());
}

TEST_F(ProcessingTest, HostValuesComeBackAsTheMidiValuesTheyCarry)
{
  // Hosts send a MIDI value v as v / 127 (a bend b as b / 16383), often
  // through a float: every one must come back as itself.
  SetUpMidiCapture();
  for (int v = 0; v < 128; ++v)
  {
    plugin->midiIn.clear();
    HostBlock block;
    // Dividing in float leaves small errors, so scaling back must round; cutting off the fraction
    // could turn v into v - 1.
    block.AddNoteOn(0, 60, float(v) / 127.0f);
    block.AddChange(65538 + 7, 1, double(float(v) / 127.0f));
    block.AddChange(65666, 2, double(v) / 127.0);
    plugin->process(block.data);
    DrainToUi();
    ASSERT_EQ(plugin->midiIn.size(), 3u);
    // Channel pressure has a single data byte, so its value is in data1; note-on and control
    // change carry theirs in data2.
    for (const MidiMessage& m : plugin->midiIn)
      EXPECT_EQ((m.status & 0xF0) == 0xD0 ? m.data1 : m.data2, v) << "status " << int(m.status);
  }
  // Steps of 7 keep the loop short and still reach every value of the low seven bits, because 7
  // and 128 share no factor. The top value, 16383, is not hit here but is covered by the bend of
  // 1.0 in the test above.
  for (int b = 0; b < 16384; b += 7)
  {
    plugin->midiIn.clear();
    HostBlock block;
    block.AddChange(65667, 0, double(float(b) / 16383.0f));
    plugin->process(block.data);
    DrainToUi();
    ASSERT_EQ(plugin->midiIn.size(), 1u);
    // The bend is put together again from its two halves, low seven bits first.
    EXPECT_EQ(plugin->midiIn[0].data1 | (plugin->midiIn[0].data2 << 7), b) << "pitch bend";
  }
}

TEST_F(ProcessingTest, OnlyTheLastPointOfAQueueCounts)
{
  SetUpMidiCapture();
  HostBlock block;
  int32 index = 0;
  // The three points share one queue. The single message takes both its offset, 90, and its value,
  // 127, from the last; the points at 3 and 40 leave no message of their own.
  Vst::IParamValueQueue* queue = block.changes.addParameterData(65538 + 1, index);
  queue->addPoint(3, 0.1, index);
  queue->addPoint(40, 0.2, index);
  queue->addPoint(90, 1.0, index);
  plugin->process(block.data);
  ASSERT_EQ(plugin->midiIn.size(), 1u);
  EXPECT_TRUE(Same(plugin->midiIn[0], Msg(90, 0xB0, 1, 127)));
}

TEST_F(ProcessingTest, BypassFollowsTheBypassParameterAboveOneHalf)
{
  // The limit itself, 0.5, counts as off. The cases alternate between on and off, so each one has
  // to change the state left by the one before.
  const std::pair<double, bool> cases[] = {{0.7, true}, {0.5, false}, {1.0, true}, {0.0, false}};
  for (const auto& [value, on] : cases)
  {
    HostBlock block;
    block.AddChange(65536, 0, value);
    plugin->process(block.data);
    EXPECT_EQ(plugin->Bypassed(), on) << value;
  }
}

//------------------------------------------------------------------------
// MIDI out

TEST_F(ProcessingTest, OutputEventsAreSentInOffsetOrder)
{
  // The two messages at offset 5 must keep the order in which they were rendered. Swapping them
  // could put a note-off before its note-on, so the sort has to be stable.
  plugin->toRender = {Msg(10, 0x90, 60, 100), Msg(5, 0x90, 61, 100), Msg(5, 0x80, 62, 0), Msg(700, 0x90, 63, 127)};
  HostBlock block(256);
  plugin->process(block.data);
  const auto sent = block.Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].sampleOffset, 5);
  EXPECT_EQ(sent[0].noteOn.pitch, 61);
  EXPECT_EQ(sent[1].sampleOffset, 5);
  EXPECT_EQ(sent[1].type, Vst::Event::kNoteOffEvent);
  EXPECT_EQ(sent[1].noteOff.pitch, 62);
  EXPECT_EQ(sent[2].sampleOffset, 10);
  // With an output list present, a late message is sent with its offset unchanged. It is carried
  // to the next block only when there is no list.
  EXPECT_EQ(sent[3].sampleOffset, 700) << "beyond the block, still sent now";
  EXPECT_EQ(plugin->QueuedMidiCount(), 0);
}

// The queue never grows while processing (that would allocate on the audio
// thread): its capacity bounds what one block sends, and what fits keeps
// its order.
TEST_F(ProcessingTest, ABlockBeyondTheQueuesRoomSendsWhatFitsInOrder)
{
  const int32_t capacity = plugin->MidiOutCapacity();
  // 700 more messages than fit, with offsets falling from count to 1, so the queue is both
  // overfilled and in reverse order.
  const int32_t count = capacity + 700;
  for (int32_t i = 0; i < count; ++i)
    plugin->toRender.push_back(Msg(count - i, 0x90, static_cast<uint8_t>(i % 128), 1)); // newest first
  HostBlock block;
  // This list has room for every rendered message, so the number that arrives is limited by the
  // plugin's queue and not by the host's list.
  Vst::EventList big(count + 10);
  block.data.outputEvents = &big;
  plugin->process(block.data);
  ASSERT_EQ(big.getEventCount(), capacity);
  // An unchanged capacity shows that the queue did not grow to take the surplus.
  EXPECT_EQ(plugin->MidiOutCapacity(), capacity);
  Vst::Event previous{};
  big.getEvent(0, previous);
  for (int32 i = 1; i < capacity; ++i)
  {
    Vst::Event event{};
    big.getEvent(i, event);
    ASSERT_LE(previous.sampleOffset, event.sampleOffset) << i;
    previous = event;
  }
}

TEST_F(ProcessingTest, EveryStatusBecomesItsEvent)
{
  // The high half of the status selects the kind of event and the low half is the channel, so 0x93
  // is a note-on for channel 3. Each message has another channel and offset, so a mix-up would
  // show.
  plugin->toRender = {Msg(1, 0x93, 60, 127), Msg(2, 0x84, 61, 127), Msg(3, 0xA5, 62, 33), Msg(4, 0xB6, 7, 99),
                      Msg(5, 0xC7, 12, 0),   Msg(6, 0xD8, 44, 0),   Msg(7, 0xE9, 0, 64),  Msg(8, 0xF0, 1, 2)};
  HostBlock block;
  plugin->process(block.data);
  const auto sent = block.Sent();
  ASSERT_EQ(sent.size(), 7u) << "system messages are not sent";

  EXPECT_EQ(sent[0].type, Vst::Event::kNoteOnEvent);
  EXPECT_EQ(sent[0].noteOn.channel, 3);
  EXPECT_EQ(sent[0].noteOn.pitch, 60);
  EXPECT_FLOAT_EQ(sent[0].noteOn.velocity, 1.0f);
  EXPECT_EQ(sent[0].noteOn.noteId, 0);
  EXPECT_EQ(sent[0].busIndex, 0);
  EXPECT_EQ(sent[0].flags, 0);
  EXPECT_EQ(sent[1].type, Vst::Event::kNoteOffEvent);
  EXPECT_EQ(sent[1].noteOff.channel, 4);
  EXPECT_FLOAT_EQ(sent[1].noteOff.velocity, 1.0f);

  // Only notes have events of their own here; the other kinds all go out as legacy controller
  // events. Those that are not control changes use the SDK's special numbers above 127. Pitch bend
  // puts its low seven bits in value and its high seven in value2.
  const struct
  {
    int control;
    int channel;
    int value;
    int value2;
  } cc[] = {{Vst::kCtrlPolyPressure, 5, 62, 33},
            {7, 6, 99, 0},
            {Vst::kCtrlProgramChange, 7, 12, 0},
            {Vst::kAfterTouch, 8, 44, 0},
            {Vst::kPitchBend, 9, 0, 64}};
  for (int i = 0; i < 5; ++i)
  {
    // The note-on and the note-off come first, so the table starts at the third event.
    const Vst::Event& event = sent[static_cast<size_t>(2 + i)];
    EXPECT_EQ(event.type, Vst::Event::kLegacyMIDICCOutEvent) << i;
    EXPECT_EQ(event.midiCCOut.controlNumber, cc[i].control) << i;
    EXPECT_EQ(event.midiCCOut.channel, cc[i].channel) << i;
    EXPECT_EQ(event.midiCCOut.value, cc[i].value) << i;
    EXPECT_EQ(event.midiCCOut.value2, cc[i].value2) << i;
  }
}

TEST_F(ProcessingTest, WithoutAnOutputListDueMessagesAreDroppedAndLaterOnesCarried)
{
  // In a block of 256 frames, offset 10 is due and is dropped for want of a list. Offset 300 lies
  // in the next block and stays queued.
  plugin->toRender = {Msg(10, 0x90, 60, 100), Msg(300, 0x90, 61, 100)};
  HostBlock block(256);
  block.data.outputEvents = nullptr;
  plugin->process(block.data);
  EXPECT_EQ(plugin->QueuedMidiCount(), 1);

  // Many blocks without a list never pile messages up.
  for (int i = 0; i < 100; ++i)
  {
    // Rendering uses this list up, so it is filled again in each pass. Both messages are due at
    // once, and the one carried from before comes due in the first pass, so nothing is left at the
    // end.
    plugin->toRender = {Msg(0, 0x90, 1, 1), Msg(1, 0x80, 1, 0)};
    plugin->process(block.data);
  }
  EXPECT_EQ(plugin->QueuedMidiCount(), 0);

  // Without a list this message is carried, and its offset falls by the block length: 300 - 256 =
  // 44. The next block has a list and sends it.
  plugin->toRender = {Msg(300, 0x90, 61, 100)};
  plugin->process(block.data);
  block.data.outputEvents = &block.outputEvents;
  plugin->process(block.data);
  const auto sent = block.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sampleOffset, 44) << "one block closer";
}

TEST_F(ProcessingTest, SysexFromTheEditorGoesOutAsDataEvents)
{
  const uint8_t first[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  const uint8_t second[] = {0xF0, 0x01, 0xF7};
  SysexMessage sysex;
  sysex.sampleOffset = 3;
  sysex.size = sizeof first;
  sysex.data = first;
  plugin->QueueSysexForProcessor(sysex);
  sysex.sampleOffset = 0;
  sysex.size = sizeof second;
  sysex.data = second;
  // This message has offset 0 but is queued after the one at offset 3, and it is expected second.
  // SysEx goes out in the order it was queued and is not sorted like the short messages.
  plugin->QueueSysexForProcessor(sysex);

  HostBlock block;
  plugin->process(block.data);
  const auto sent = block.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, Vst::Event::kDataEvent);
  EXPECT_EQ(sent[0].sampleOffset, 3);
  EXPECT_EQ(sent[0].data.type, Vst::DataEvent::kMidiSysEx);
  ASSERT_EQ(sent[0].data.size, sizeof first);
  EXPECT_EQ(0, std::memcmp(sent[0].data.bytes, first, sizeof first));
  ASSERT_EQ(sent[1].data.size, sizeof second);
  // Both events are checked after the block has ended, so building the second must not overwrite
  // or move the bytes of the first.
  EXPECT_EQ(0, std::memcmp(sent[1].data.bytes, second, sizeof second)) << "both stay valid in one block";
}

// Whoever queued them, messages outside MIDI's ranges and malformed SysEx
// never reach the host: VST3 allows pitches 0..127 and velocities 0..1.
TEST_F(ProcessingTest, NothingOutsideMidisRangesReachesTheHost)
{
  // The first four each break one limit: pitch 200, velocity 255, controller value 128 and a low
  // bend byte of 0x80. Only the last is valid, and it must get through although the others are
  // dropped.
  plugin->toRender = {Msg(0, 0x90, 200, 100), Msg(1, 0x90, 60, 255), Msg(2, 0xB0, 7, 128), Msg(3, 0xE0, 0x80, 0x40),
                      Msg(4, 0x90, 61, 127)};
  // The three byte strings fail in different ways: no closing 0xF7, a byte above 0x7F inside the
  // message, and no opening 0xF0.
  const uint8_t unterminated[] = {0xF0, 0x01, 0x02};
  const uint8_t highData[] = {0xF0, 0x81, 0xF7};
  const uint8_t noStart[] = {0x90, 0x40, 0xF7};
  // These vectors are gone when the loop ends, before process runs, so a queue that kept only the
  // pointers would read freed memory.
  for (const auto& bytes : {std::vector<uint8_t>(std::begin(unterminated), std::end(unterminated)),
                            std::vector<uint8_t>(std::begin(highData), std::end(highData)),
                            std::vector<uint8_t>(std::begin(noStart), std::end(noStart))})
    plugin->QueueSysexForProcessor(SysexMessage{0, static_cast<int32_t>(bytes.size()), bytes.data()});
  HostBlock block;
  plugin->process(block.data);
  const auto sent = block.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, Vst::Event::kNoteOnEvent);
  EXPECT_EQ(sent[0].noteOn.pitch, 61);
  EXPECT_FLOAT_EQ(sent[0].noteOn.velocity, 1.0f);
}

TEST_F(ProcessingTest, MidiThruReachesTheOutput)
{
  // With this set, the recording plugin sends what it receives back out, so the note passes
  // through both conversions.
  plugin->midiThru = true;
  HostBlock block;
  block.AddNoteOn(1, 64, 0.5f, 7);
  plugin->process(block.data);
  const auto sent = block.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].noteOn.channel, 1);
  EXPECT_EQ(sent[0].noteOn.pitch, 64);
  // 0.5 first becomes the MIDI value 64 and then 64 / 127, about 0.504, so the velocity does not
  // come back as exactly 0.5.
  EXPECT_FLOAT_EQ(sent[0].noteOn.velocity, 64.0f / 127.0f);
}

//------------------------------------------------------------------------
// Audio

TEST_F(ProcessingTest, ThirtyTwoBitOutputIsConvertedFromTheRenderedBlock)
{
  HostBlock block(256);
  plugin->process(block.data);
  EXPECT_EQ(plugin->lastFrameCount, 256);
  // The test plugin renders a constant 0.25, which float and double both hold exactly, so an exact
  // comparison works.
  EXPECT_EQ(block.buffers32[0][0], 0.25f);
  EXPECT_EQ(block.buffers32[1][255], 0.25f);
  EXPECT_EQ(block.buffers32[1][256], -1.0f) << "nothing beyond the block";
}

TEST_F(ProcessingTest, ADeactivatedOutputStillRendersButLeavesTheHostBufferAlone)
{
  plugin->activateBus(Vst::kAudio, Vst::kOutput, 0, false);
  HostBlock block(256);
  // Earlier blocks would count too, so only the difference is checked. Rendering goes on with the
  // bus off, while the -1 left in the host's buffer shows that nothing was copied there.
  const int before = plugin->renderCalls;
  plugin->process(block.data);
  EXPECT_EQ(plugin->renderCalls, before + 1);
  EXPECT_EQ(block.buffers32[0][0], -1.0f);
}

TEST_F(ProcessingTest, SixtyFourBitRendersStraightIntoTheHostBuffer)
{
  // The fixture has set the plugin up for 32 bits, and a 64-bit block is left untouched unless the
  // set-up is changed first.
  Setup(Vst::kSample64, 512);
  HostBlock block(128, Vst::kSample64);
  plugin->process(block.data);
  EXPECT_EQ(block.buffers64[0][0], 0.25);
  EXPECT_EQ(block.buffers64[1][127], 0.25);
  // Frame 128 is the first one past the block and must keep its fill value.
  EXPECT_EQ(block.buffers64[1][128], -1.0);
}

TEST_F(ProcessingTest, BypassClearsTheOutputs)
{
  HostBlock block(64);
  // The change arrives with the block it applies to, so it must be read before rendering;
  // otherwise this block would still be rendered and renderCalls would go up.
  block.AddChange(65536, 0, 1.0);
  const int before = plugin->renderCalls;
  plugin->process(block.data);
  EXPECT_EQ(plugin->renderCalls, before);
  EXPECT_EQ(block.buffers32[0][0], 0.0f);
  EXPECT_EQ(block.buffers32[1][63], 0.0f);
}

TEST_F(ProcessingTest, MisbehavingHostsCannotMakeItWriteOutsideItsBuffers)
{
  // A block longer than the announced largest block renders only that many.
  HostBlock longBlock(1000);
  // The fixture announced 512 frames and this block has 1000. Frames 0 to 511 are rendered, 512 to
  // 999 are cleared so that the host does not play old data, and frame 1000 is outside the block
  // and keeps its -1.
  plugin->process(longBlock.data);
  EXPECT_EQ(plugin->lastFrameCount, 512);
  EXPECT_EQ(longBlock.buffers32[0][511], 0.25f);
  EXPECT_EQ(longBlock.buffers32[0][999], 0.0f) << "the rest is silence";
  EXPECT_EQ(longBlock.buffers32[0][1000], -1.0f);

  // Buffers of the other sample size are not touched at all.
  HostBlock wrongSize(64, Vst::kSample64);
  plugin->process(wrongSize.data);
  EXPECT_EQ(wrongSize.buffers64[0][0], -1.0);

  // No outputs, no events, no changes, no context.
  Vst::ProcessData empty{};
  empty.symbolicSampleSize = Vst::kSample32;
  empty.numSamples = 64;
  EXPECT_EQ(plugin->process(empty), kResultOk);
}

} // namespace
