// The controller side through the VST3 interfaces: parameters, units, MIDI
// mapping, interfaces, host identification, channel context, notifications.

#include "Vst3TestSupport.h"

#include "vst3/Vst3Parameter.h"
#include "vst3/Vst3Text.h"

#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <cmath>

using namespace vst3test;
using namespace Steinberg;

namespace
{

// Calls the plug-in through its VST3 methods and compares ids, flags and texts with literal
// values, so a change in the numbering that hosts store makes a test fail. Most tests start from
// an initialised plug-in supplied by the PluginTest fixture. FrameworkParameterTest sets up three
// parameters of its own before initialize, and the host identification tests build their plug-ins
// themselves because the context's name must be chosen before that call. HandlerSpy records the
// calls to the host as strings, which lets a test check their exact order as well as their
// content.
std::string Text(const Vst::TChar* text)
{
  return Vst3Text::LowBytes(text, 128);
}

using ControllerTest = PluginTest;

// The list holds bypass at index 0 and then 130 controllers, numbered 0 to 129, where 128 is
// aftertouch and 129 is pitch bend. A controller sits at index 1 + number and has id 65538 +
// number; id 65537 belongs to no parameter.
TEST_F(ControllerTest, RegistersBypassThenTheChannelOneControllers)
{
  ASSERT_EQ(plugin->getParameterCount(), 131);

  Vst::ParameterInfo info{};
  ASSERT_EQ(plugin->getParameterInfo(0, info), kResultOk);
  EXPECT_EQ(Text(info.title), "Bypass");
  EXPECT_EQ(info.id, 65536u);
  // kIsBypass (0x10000) with kIsList (8) and kCanAutomate (1).
  EXPECT_EQ(info.flags, 0x10009);
  EXPECT_EQ(info.stepCount, 1);
  EXPECT_EQ(info.unitId, 0);

  ASSERT_EQ(plugin->getParameterInfo(1, info), kResultOk);
  EXPECT_EQ(Text(info.title), "BankSel.MSB");
  EXPECT_EQ(info.id, 65538u);
  EXPECT_EQ(info.unitId, 3);
  // No flags at all: the controller parameters are not offered for automation.
  EXPECT_EQ(info.flags, 0);
  EXPECT_EQ(info.defaultNormalizedValue, 0.0);

  ASSERT_EQ(plugin->getParameterInfo(129, info), kResultOk);
  EXPECT_EQ(Text(info.title), "Channel Aftertouch");
  // 65538 + 128.
  EXPECT_EQ(info.id, 65666u);

  ASSERT_EQ(plugin->getParameterInfo(130, info), kResultOk);
  EXPECT_EQ(Text(info.title), "Pitch Bend");
  EXPECT_EQ(info.id, 65667u);
  // Bend rests in the middle of its range, unlike the controller checked above, which starts at 0.
  EXPECT_EQ(info.defaultNormalizedValue, 0.5);
  EXPECT_EQ(plugin->getParamNormalized(65667), 0.5);

  // 131 is one past the last index; both ends of the range are checked.
  EXPECT_NE(plugin->getParameterInfo(131, info), kResultOk);
  EXPECT_NE(plugin->getParameterInfo(-1, info), kResultOk);
}

// Samples both named controllers and ones without a name, such as 3 and 120, which fall back to
// "Contr." and their number. The trailing space in "Sostenuto " is part of the expected title.
TEST_F(ControllerTest, ControllerTitlesFollowTheNameTable)
{
  const std::pair<int, const char*> cases[] = {
      {0, "BankSel.MSB"},   {3, "Contr. 3"},    {7, "MainVolume"},   {66, "Sostenuto "},  {70, "SoundCont 1"},
      {79, "SoundCont 10"}, {84, "Portamento"}, {120, "Contr. 120"}, {127, "PolyModeOn"},
  };
  for (const auto& [controller, title] : cases)
  {
    Vst::ParameterInfo info{};
    ASSERT_EQ(plugin->getParameterInfo(1 + controller, info), kResultOk);
    EXPECT_EQ(Text(info.title), title) << controller;
    EXPECT_EQ(info.id, 65538u + static_cast<uint32>(controller));
  }
}

// The MIDI units are numbered after the parameter groups: with no group the ids are 2 and 3, and
// id 1 stays unused. With two groups they become 4 and 5, as FrameworkParameterTest checks.
TEST_F(ControllerTest, UnitsAreRootMidiCcsAndTheChannel)
{
  ASSERT_EQ(plugin->getUnitCount(), 3);
  const struct
  {
    const char* name;
    Vst::UnitID id;
    Vst::UnitID parent;
  } expected[] = {{"Root", 0, -1}, {"MIDI CCs", 2, 0}, {"CH1", 3, 2}};
  for (int32 i = 0; i < 3; ++i)
  {
    Vst::UnitInfo info{};
    ASSERT_EQ(plugin->getUnitInfo(i, info), kResultOk);
    EXPECT_EQ(Text(info.name), expected[i].name);
    EXPECT_EQ(info.id, expected[i].id);
    EXPECT_EQ(info.parentUnitId, expected[i].parent);
    // -1 is the VST3 value for a unit without a program list.
    EXPECT_EQ(info.programListId, -1);
  }
  Vst::UnitInfo info{};
  EXPECT_EQ(plugin->getUnitInfo(3, info), kResultFalse);
  EXPECT_EQ(plugin->getUnitInfo(-1, info), kResultFalse);
  EXPECT_EQ(plugin->getProgramListCount(), 0);
  EXPECT_EQ(plugin->getSelectedUnit(), 0);
  // selectUnit stores what it is given, even an id that no unit has.
  EXPECT_EQ(plugin->selectUnit(42), kResultOk);
  EXPECT_EQ(plugin->getSelectedUnit(), 42);
}

// The id follows from the controller number, 65538 + 7 = 65545. Number 130, a negative number, a
// second bus and a second channel each lie just outside what is mapped.
TEST_F(ControllerTest, MidiMappingCoversControllersPressureAndBendOfChannelOneOnly)
{
  const struct
  {
    int32 bus;
    int16 channel;
    int16 controller;
    tresult result;
    Vst::ParamID id;
  } cases[] = {
      {0, 0, 7, kResultOk, 65545},   {0, 0, 0, kResultOk, 65538},  {0, 0, 128, kResultOk, 65666},
      {0, 0, 129, kResultOk, 65667}, {0, 0, 130, kResultFalse, 0}, {1, 0, 7, kResultFalse, 0},
      {0, 1, 7, kResultFalse, 0},    {0, 0, -1, kResultFalse, 0},
  };
  for (const auto& c : cases)
  {
    Vst::ParamID id = 0;
    EXPECT_EQ(plugin->getMidiControllerAssignment(c.bus, c.channel, c.controller, id), c.result)
        << c.bus << "/" << c.channel << "/" << c.controller;
    // The id is compared only on success; a refused call promises nothing about its output.
    if (c.result == kResultOk)
    {
      EXPECT_EQ(id, c.id);
    }
  }
}

TEST_F(ControllerTest, ParameterConversionsAndUnknownIds)
{
  Vst::String128 text{};
  ASSERT_EQ(plugin->getParamStringByValue(65536, 1.0, text), kResultOk);
  EXPECT_EQ(Text(text), "on");
  ASSERT_EQ(plugin->getParamStringByValue(65536, 0.0, text), kResultOk);
  EXPECT_EQ(Text(text), "off");
  // Values outside 0..1 read as the nearest end instead of leaving the list.
  for (double wild : {-3.0, 7.5, std::nan("")})
  {
    ASSERT_EQ(plugin->getParamStringByValue(65536, wild, text), kResultOk);
    // NaN has no nearest end, so either text passes; what matters is that the lookup stays inside
    // the two entries.
    EXPECT_TRUE(Text(text) == "on" || Text(text) == "off");
  }
  ASSERT_EQ(plugin->getParamStringByValue(65545, 0.5, text), kResultOk);
  // A controller has no text list, so its normalised value is printed with four decimals.
  EXPECT_EQ(Text(text), "0.5000");

  // 65537 lies in the gap between bypass and the first controller. For such an id the text calls
  // and the setter fail, the two conversions hand the value back unchanged, and reading gives 0.
  EXPECT_EQ(plugin->getParamStringByValue(65537, 0.5, text), kResultFalse);
  Vst::ParamValue value = 0.0;
  EXPECT_EQ(plugin->getParamValueByString(65537, text, value), kResultFalse);
  EXPECT_EQ(plugin->normalizedParamToPlain(65537, 0.3), 0.3);
  EXPECT_EQ(plugin->plainParamToNormalized(65537, 0.3), 0.3);
  EXPECT_EQ(plugin->getParamNormalized(65537), 0.0);
  EXPECT_EQ(plugin->setParamNormalized(65537, 0.3), kResultFalse);

  EXPECT_EQ(plugin->setParamNormalized(65536, 1.0), kResultOk);
  EXPECT_EQ(plugin->getParamNormalized(65536), 1.0);
  // The setter changes only the parameter object. The processing side takes bypass from the
  // parameter changes of a block, so the two can differ until then.
  EXPECT_FALSE(plugin->Bypassed()) << "bypassed follows only through process";
}

// A refused second initialize must not add parameters or buses again, so the counts are compared
// right after it. terminate empties the lists, and a later initialize has to rebuild them to the
// same size.
TEST_F(ControllerTest, InitialiseTwiceIsRefusedAndTerminateAllowsAgain)
{
  EXPECT_EQ(plugin->initialize(&host), kResultFalse);
  EXPECT_EQ(plugin->getParameterCount(), 131);
  EXPECT_EQ(plugin->getBusCount(Vst::kEvent, Vst::kInput), 1);

  EXPECT_EQ(plugin->terminate(), kResultOk);
  EXPECT_EQ(plugin->getParameterCount(), 0);
  EXPECT_EQ(plugin->getUnitCount(), 0);
  EXPECT_EQ(plugin->getBusCount(Vst::kAudio, Vst::kOutput), 0);
  // After terminate no released parameter object is touched.
  TestStream saved;
  ASSERT_EQ(plugin->getState(&saved), kResultOk);
  // The stream stands at its end after the save; the load has to begin at the first byte.
  saved.position = 0;
  EXPECT_EQ(plugin->setState(&saved), kResultOk);

  ASSERT_EQ(plugin->initialize(&host), kResultOk);
  EXPECT_EQ(plugin->getParameterCount(), 131);
  EXPECT_EQ(plugin->getUnitCount(), 3);
  EXPECT_EQ(plugin->getBusCount(Vst::kAudio, Vst::kOutput), 1);
}

// Each interface is asked for by its id, because a host finds the features of a plug-in only
// through queryInterface.
TEST_F(ControllerTest, OffersItsInterfacesAndRefusesTheConnectionPoint)
{
  const FUID* offered[] = {&Vst::IMidiMapping::iid,
                           &Vst::ChannelContext::IInfoListener::iid,
                           &Vst::IComponent::iid,
                           &Vst::IAudioProcessor::iid,
                           &Vst::IProcessContextRequirements::iid,
                           &Vst::IUnitInfo::iid,
                           &Vst::IEditController::iid,
                           &Vst::IEditController2::iid,
                           &IPluginBase::iid,
                           &IDependent::iid,
                           &FUnknown::iid};
  for (const FUID* iid : offered)
  {
    void* obj = nullptr;
    ASSERT_EQ(plugin->queryInterface(iid->toTUID(), &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    // A successful query adds a reference, which is given back here; otherwise the plug-in would
    // never be destroyed.
    static_cast<FUnknown*>(obj)->release();
  }
  // Starts non-null so that the check below shows the refusal itself clearing the pointer.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(plugin->queryInterface(Vst::IConnectionPoint::iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);

  // 0 tells the host that no field of the process context is needed.
  EXPECT_EQ(plugin->getProcessContextRequirements(), 0u);
  EXPECT_EQ(plugin->getControllerClassId(nullptr), kNotImplemented);
  EXPECT_EQ(plugin->setIoMode(0), kNotImplemented);
}

// isA gives the class's own name, while isTypeOf also accepts the names of its bases. A class that
// skips a level in its declaration would fail on one of the names in the list.
TEST_F(ControllerTest, ClassNamesFollowTheObjectScheme)
{
  EXPECT_STREQ(plugin->isA(), "Vst3Plugin");
  for (const char* base :
       {"Vst3Plugin", "SingleComponentEffect", "EditControllerEx1", "EditController", "ComponentBase", "FObject"})
    EXPECT_TRUE(plugin->isTypeOf(base)) << base;

  Param param;
  // owned takes over the reference the new object starts with, so nothing has to be released by
  // hand.
  IPtr<Vst3Parameter> parameter = owned(new Vst3Parameter(param, 0, 0));
  EXPECT_STREQ(parameter->isA(), "Vst3Parameter");
  EXPECT_TRUE(parameter->isTypeOf("Parameter"));
  IPtr<Vst3BypassParameter> bypass = owned(new Vst3BypassParameter());
  EXPECT_STREQ(bypass->isA(), "Vst3BypassParameter");
  EXPECT_TRUE(bypass->isTypeOf("StringListParameter"));
  EXPECT_TRUE(bypass->isTypeOf("Parameter"));
}

TEST_F(ControllerTest, ControllerStateCallsCarryNoData)
{
  TestStream stream;
  // The controller's setState/getState slots (renamed in the single-component build).
  Vst::IEditController* controller = plugin;
  EXPECT_EQ(controller->setComponentState(&stream), kResultOk);
  EXPECT_EQ(controller->setEditorState(&stream), kResultOk);
  EXPECT_EQ(controller->getEditorState(&stream), kResultOk);
  // The calls succeed without touching the stream, so neither counter moved.
  EXPECT_EQ(stream.reads + stream.writes, 0);
  EXPECT_EQ(plugin->setKnobMode(Vst::kLinearMode), kResultOk);
  EXPECT_EQ(plugin->openHelp(false), kResultFalse);
  EXPECT_EQ(plugin->openAboutBox(false), kResultFalse);
}

// The program list has id 65537, the number left out of the parameter ids. A position past the
// last preset still succeeds but gives an empty text, whereas another list id is refused.
TEST_F(ControllerTest, ProgramNamesAreThePresetNames)
{
  Vst::String128 name{};
  ASSERT_EQ(plugin->getProgramName(65537, 0, name), kResultOk);
  EXPECT_EQ(Text(name), "Default");
  // Leaves old text in the buffer, so the empty result below must come from the call clearing it.
  name[0] = 'x';
  ASSERT_EQ(plugin->getProgramName(65537, 5, name), kResultOk);
  EXPECT_EQ(Text(name), "");
  EXPECT_EQ(plugin->getProgramName(65538, 0, name), kResultFalse);
  EXPECT_EQ(plugin->getProgramInfo(65537, 0, "x", name), kResultFalse);
  EXPECT_EQ(plugin->hasProgramPitchNames(65537, 0), kResultFalse);
}

TEST_F(ControllerTest, ChannelContextIsKeptAndMissingKeysLeaveValues)
{
  EXPECT_EQ(plugin->setChannelContextInfos(nullptr), kResultFalse);

  auto list = Vst::HostAttributeList::make();
  const std::u16string name = u"Bass \u00e9";
  // The length goes along with the text because the plug-in reads a text only when its length key
  // is present.
  list->setInt(Vst::ChannelContext::kChannelNameLengthKey, static_cast<int64>(name.size()));
  list->setString(Vst::ChannelContext::kChannelNameKey, name.c_str());
  list->setInt(Vst::ChannelContext::kChannelIndexKey, 4);
  // The colour is packed as alpha, red, green, blue; 0xFF102030 splits into 0x10, 0x20 and 0x30,
  // and alpha is not returned.
  list->setInt(Vst::ChannelContext::kChannelColorKey, 0xFF102030);
  list->setInt(Vst::ChannelContext::kChannelIndexNamespaceOrderKey, 2);
  const std::u16string space = u"Tracks";
  list->setInt(Vst::ChannelContext::kChannelIndexNamespaceLengthKey, static_cast<int64>(space.size()));
  list->setString(Vst::ChannelContext::kChannelIndexNamespaceKey, space.c_str());
  ASSERT_EQ(plugin->setChannelContextInfos(list), kResultOk);

  std::string text;
  plugin->GetTrackName(text);
  // The host sends UTF-16 and the plug-in keeps UTF-8, so the single unit 00E9 becomes the two
  // bytes C3 A9.
  EXPECT_EQ(text, "Bass \xC3\xA9");
  plugin->GetTrackNamespace(text);
  EXPECT_EQ(text, "Tracks");
  EXPECT_EQ(plugin->GetTrackIndex(), 4);
  EXPECT_EQ(plugin->GetTrackNamespaceIndex(), 2);
  int32_t r = 0, g = 0, b = 0;
  plugin->GetTrackColour(r, g, b);
  EXPECT_EQ(r, 0x10);
  EXPECT_EQ(g, 0x20);
  EXPECT_EQ(b, 0x30);

  // A text without its length key is not read; an absurd length is refused.
  auto second = Vst::HostAttributeList::make();
  second->setString(Vst::ChannelContext::kChannelNameKey, u"Other");
  // 2^40 does not fit in 32 bits and would turn into 0 if it were cut down, so the check has to
  // happen on the full value.
  second->setInt(Vst::ChannelContext::kChannelIndexNamespaceLengthKey, int64{1} << 40);
  second->setString(Vst::ChannelContext::kChannelIndexNamespaceKey, u"Huge");
  ASSERT_EQ(plugin->setChannelContextInfos(second), kResultOk);
  plugin->GetTrackName(text);
  EXPECT_EQ(text, "Bass \xC3\xA9");
  plugin->GetTrackNamespace(text);
  EXPECT_EQ(text, "Tracks");
  // The second list has no index key, so the 4 from the first list stays.
  EXPECT_EQ(plugin->GetTrackIndex(), 4);
}

TEST_F(ControllerTest, HostNotificationsGoThroughTheComponentHandler)
{
  // Without a handler nothing happens and nothing breaks.
  plugin->BeginHostParamEdit(0);
  plugin->ReportParamInfoChanged();
  plugin->SetLatencySamples(0);

  HandlerSpy handler;
  ASSERT_EQ(plugin->setComponentHandler(&handler), kResultOk);
  plugin->BeginHostParamEdit(Vst3Ids::kBypass);
  plugin->SendParamToHost(Vst3Ids::kBypass, 0.25);
  plugin->EndHostParamEdit(Vst3Ids::kBypass);
  plugin->ReportParamInfoChanged();
  plugin->SetLatencySamples(0);
  plugin->PublishAllParamsToHost(); // no framework parameters: an empty group edit
  // Restart 16 is kParamTitlesChanged and 8 is kLatencyChanged. The latency call reports a change
  // for the value 0 too, and the group is opened and closed even with nothing in it.
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 65536", "perform 65536 0.250000", "end 65536", "restart 16",
                                                     "restart 8", "startGroup", "finishGroup"}));
  // The spy lives on this test's stack while the plug-in lives on in the fixture, so the pointer
  // is taken back first.
  plugin->setComponentHandler(nullptr);
}

// The page starts and ends gestures; hosts may assert on an edit of an
// unknown parameter or on an end without its begin.
TEST_F(ControllerTest, OnlyBalancedEditsOfKnownParametersReachTheHost)
{
  HandlerSpy handler;
  ASSERT_EQ(plugin->setComponentHandler(&handler), kResultOk);
  plugin->BeginHostParamEdit(9999); // no such parameter
  plugin->EndHostParamEdit(9999);
  plugin->EndHostParamEdit(Vst3Ids::kBypass); // no begin yet
  plugin->BeginHostParamEdit(Vst3Ids::kBypass);
  plugin->BeginHostParamEdit(Vst3Ids::kBypass); // already begun
  plugin->EndHostParamEdit(Vst3Ids::kBypass);
  plugin->EndHostParamEdit(Vst3Ids::kBypass); // already ended
  plugin->BeginHostParamEdit(-1);
  // Of the eight calls above only the first begin and the first end of bypass get through. The
  // others are dropped without an error, so the page does not need to track the state of a
  // gesture.
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 65536", "end 65536"}));
  plugin->setComponentHandler(nullptr);
}

//------------------------------------------------------------------------
// Host identification

struct HostCase
{
  const char* name;
  // 0 stands for a host that gave a name nobody recognises, and -1 for one that gave no name at
  // all.
  int32_t hostId;
};

class HostIdentificationTest : public ::testing::TestWithParam<HostCase>
{
protected:
  // Built before the plug-in and destroyed after it, since the plug-in uses the simulated services
  // from construction to its last release.
  platform::sim::Simulation sim;
};

// The first name decides for the life of the object: a second initialize under another host name
// does not change the id. Each plug-in is made with new and freed by its own release.
TEST_P(HostIdentificationTest, TheHostNameFromTheContextDecides)
{
  NamedHost host(GetParam().name);
  auto* plugin = new RecordingPlugin();
  ASSERT_EQ(plugin->initialize(&host), kResultOk);
  EXPECT_EQ(plugin->IdentifiedHost(), GetParam().hostId);
  EXPECT_EQ(plugin->hostKnownCalls, 2) << "once from SetHost, once more after initialisation";

  // Identity stays across terminate and a new initialise with another host.
  plugin->terminate();
  NamedHost other("Cubase 13");
  ASSERT_EQ(plugin->initialize(&other), kResultOk);
  EXPECT_EQ(plugin->IdentifiedHost(), GetParam().hostId);
  plugin->terminate();
  plugin->release();
}

// The names carry versions and editions, so they are not matched as whole words alone: Pro and
// Elements of the same program get different ids.
INSTANTIATE_TEST_SUITE_P(Names, HostIdentificationTest,
                         ::testing::Values(HostCase{"REAPER", 1}, HostCase{"WaveLab Pro 12", 31},
                                           HostCase{"WaveLab Elements 12", 32}, HostCase{"Ardour", 28},
                                           HostCase{"Example Host", 0}));

TEST(HostIdentification, AContextWithoutHostApplicationLeavesTheHostUnknown)
{
  platform::sim::Simulation sim;
  // A valid object that does not offer IHostApplication; initialize still has to succeed with it.
  TestStream notAHost;
  auto* plugin = new RecordingPlugin();
  ASSERT_EQ(plugin->initialize(&notAHost), kResultOk);
  EXPECT_EQ(plugin->IdentifiedHost(), -1);
  plugin->terminate();
  plugin->release();
}

TEST(HostIdentification, LongNamesKeepTheirFirst127Characters)
{
  platform::sim::Simulation sim;
  // Cut after 127 characters the name ends in "reape", which is no host;
  // with one character less in front, "reaper" fits and names REAPER.
  for (const auto& [padding, hostId] : {std::pair{122, 0}, std::pair{121, 1}})
  {
    // 122 + 6 = 128 characters lose the final "r", while 121 + 6 = 127 just fit. The match also
    // shows that the name is found behind other text and in lower case.
    NamedHost host(std::string(size_t(padding), 'x') + "reaper");
    auto* plugin = new RecordingPlugin();
    ASSERT_EQ(plugin->initialize(&host), kResultOk);
    EXPECT_EQ(plugin->IdentifiedHost(), hostId) << padding;
    plugin->terminate();
    plugin->release();
  }
}

//------------------------------------------------------------------------
// Framework parameters as VST3 parameters

class FrameworkParameterTest : public PluginTest
{
protected:
  PluginConfig Config() override
  {
    PluginConfig config = ShippedConfig();
    // Three framework parameters, with ids 0 to 2; bypass and the controllers keep their ids.
    config.paramCount = 3;
    return config;
  }
  // Replaces the fixture's own setup because the parameters must be complete before initialize,
  // which builds the VST3 parameters and units from their names, ranges and groups.
  void SetUp() override
  {
    plugin = new RecordingPlugin(Config());
    Param& gain = *plugin->GetParam(0);
    // The range is 24 wide with a step of 0.5, which the conversion tests below rely on.
    gain.Init(ParamKind::Double, "Gain", -12.0, 12.0, 0.5, 0.0, Param::Stepped, "dB", "Mix");
    gain.SetDisplayPrecision(1);
    gain.SetValue(0.0);
    Param& mode = *plugin->GetParam(1);
    mode.Init(ParamKind::Enum, "Mode", 0.0, 2.0, 1.0, 1.0, Param::CannotAutomate, "", "Mix");
    mode.SetDisplayText(0.0, "Soft");
    mode.SetDisplayText(1.0, "Medium");
    mode.SetDisplayText(2.0, "Hard");
    Param& steps = *plugin->GetParam(2);
    steps.Init(ParamKind::Int, "Steps", 0.0, 8.0, 1.0, 2.0, 0, "st", "Seq");
    ASSERT_EQ(plugin->initialize(&host), kResultOk);
  }
};

TEST_F(FrameworkParameterTest, FieldsComeFromTheFrameworkParameters)
{
  // 131 + 3. The framework parameters come between bypass and the controllers, at indexes 1 to 3.
  ASSERT_EQ(plugin->getParameterCount(), 134);
  Vst::ParameterInfo info{};
  ASSERT_EQ(plugin->getParameterInfo(1, info), kResultOk);
  EXPECT_EQ(Text(info.title), "Gain");
  EXPECT_EQ(info.id, 0u);
  EXPECT_EQ(Text(info.units), "dB");
  // The parameter is continuous for the host although it has a step; the step takes effect when a
  // text is converted.
  EXPECT_EQ(info.stepCount, 0);
  // (0 + 12) / 24.
  EXPECT_EQ(info.defaultNormalizedValue, 0.5);
  EXPECT_EQ(info.flags, Vst::ParameterInfo::kCanAutomate);
  EXPECT_EQ(info.unitId, 1);

  ASSERT_EQ(plugin->getParameterInfo(2, info), kResultOk);
  EXPECT_EQ(Text(info.title), "Mode");
  // Steps are counted, not entries: the three texts at 0, 1 and 2 lie two steps apart.
  EXPECT_EQ(info.stepCount, 2);
  EXPECT_EQ(info.flags, Vst::ParameterInfo::kIsList);
  EXPECT_EQ(info.unitId, 1);

  ASSERT_EQ(plugin->getParameterInfo(3, info), kResultOk);
  EXPECT_EQ(Text(info.title), "Steps");
  EXPECT_EQ(info.stepCount, 8);
  EXPECT_EQ(info.unitId, 2);

  // Groups become units 1 and 2; the MIDI units follow.
  ASSERT_EQ(plugin->getUnitCount(), 5);
  Vst::UnitInfo unit{};
  plugin->getUnitInfo(1, unit);
  EXPECT_EQ(Text(unit.name), "Mix");
  EXPECT_EQ(unit.id, 1);
  plugin->getUnitInfo(2, unit);
  EXPECT_EQ(Text(unit.name), "Seq");
  EXPECT_EQ(unit.id, 2);
  plugin->getUnitInfo(3, unit);
  EXPECT_EQ(Text(unit.name), "MIDI CCs");
  // Two groups shift the MIDI parent to 4; id 3 stays unused, as id 1 does without groups.
  EXPECT_EQ(unit.id, 4);
  plugin->getUnitInfo(4, unit);
  EXPECT_EQ(unit.id, 5);
  EXPECT_EQ(unit.parentUnitId, 4);
}

TEST_F(FrameworkParameterTest, TextConversionsGoThroughTheFrameworkParameter)
{
  Vst::String128 text{};
  ASSERT_EQ(plugin->getParamStringByValue(0, 0.75, text), kResultOk);
  // 0.75 * 24 - 12 = 6, shown with the one decimal set by SetDisplayPrecision.
  EXPECT_EQ(Text(text), "6.0");
  ASSERT_EQ(plugin->getParamStringByValue(1, 1.0, text), kResultOk);
  EXPECT_EQ(Text(text), "Hard");

  // Starts outside the valid range, so a call that reports success without writing a value is
  // noticed.
  Vst::ParamValue value = -1.0;
  Vst::String128 input{};
  Vst3Text::Widen("3.3", input, 128);
  ASSERT_EQ(plugin->getParamValueByString(0, input, value), kResultOk);
  // 3.3 goes to the nearest step, 3.5, which is about 0.646 of the range.
  EXPECT_DOUBLE_EQ(value, (3.5 + 12.0) / 24.0) << "rounded to the step";
  Vst3Text::Widen("99", input, 128);
  ASSERT_EQ(plugin->getParamValueByString(0, input, value), kResultOk);
  EXPECT_EQ(value, 1.0) << "clamped";
  Vst3Text::Widen("Medium", input, 128);
  ASSERT_EQ(plugin->getParamValueByString(1, input, value), kResultOk);
  // "Medium" stands for 1 in a range of 0 to 2.
  EXPECT_EQ(value, 0.5);
  Vst3Text::Widen("Loud", input, 128);
  ASSERT_EQ(plugin->getParamValueByString(1, input, value), kResultOk);
  EXPECT_EQ(value, 0.0) << "an enum text without a match gives 0";

  // 0.25 * 24 - 12; the next line is the way back, (6 + 12) / 24 = 0.75.
  EXPECT_DOUBLE_EQ(plugin->normalizedParamToPlain(0, 0.25), -6.0);
  EXPECT_DOUBLE_EQ(plugin->plainParamToNormalized(0, 6.0), 0.75);
}

// One call from the host has to reach three places: the framework value, which is in plain units,
// the VST3 parameter, and the page, which gets the normalised value. It is pushed once.
TEST_F(FrameworkParameterTest, SetParamNormalizedSetsTheFrameworkValueAndShowsIt)
{
  ASSERT_EQ(plugin->setParamNormalized(0, 0.75), kResultOk);
  EXPECT_EQ(plugin->GetParam(0)->GetValue(), 6.0);
  EXPECT_EQ(plugin->getParamNormalized(0), 0.75);
  ASSERT_EQ(plugin->pushedParams.size(), 1u);
  EXPECT_EQ(plugin->pushedParams[0], (std::pair<int32_t, double>{0, 0.75}));
}

TEST_F(FrameworkParameterTest, PublishingSendsEveryValueInOneGroup)
{
  HandlerSpy handler;
  plugin->setComponentHandler(&handler);
  // Changes the framework side alone; the VST3 parameter follows when the values are published.
  plugin->GetParam(0)->SetValue(6.0);
  plugin->PublishAllParamsToHost();
  EXPECT_EQ(plugin->getParamNormalized(0), 0.75);
  // The order is that of the parameter ids. The untouched ones are sent as well: Mode is 1 / 2 =
  // 0.5 and Steps is 2 / 8 = 0.25.
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"startGroup", "perform 0 0.750000", "perform 1 0.500000",
                                                     "perform 2 0.250000", "finishGroup"}));
  plugin->setComponentHandler(nullptr);
}

TEST_F(FrameworkParameterTest, StateRestoreSetsTheParameterObjects)
{
  TestStream saved;
  plugin->GetParam(2)->SetValue(4.0);
  ASSERT_EQ(plugin->getState(&saved), kResultOk);
  // Still the default, 2 / 8: neither SetValue nor saving writes to the VST3 parameter.
  EXPECT_EQ(plugin->getParamNormalized(2), 0.25) << "unchanged until a restore";
  saved.position = 0;
  ASSERT_EQ(plugin->setState(&saved), kResultOk);
  // The restored 4 of 8. Without this update the host would go on showing the old value after
  // loading a project.
  EXPECT_EQ(plugin->getParamNormalized(2), 0.5);
}

} // namespace
