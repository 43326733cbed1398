// The controller side of Vst3Plugin: initialisation, the parameters and
// units, the MIDI mapping, the channel context, and the framework
// operations that inform the host. Main thread throughout.

#include "vst3/Vst3Plugin.h"

#include "vst3/Vst3Ids.h"
#include "vst3/Vst3Parameter.h"
#include "vst3/Vst3Text.h"
#if SMTG_OS_LINUX
#include "vst3/RunLoopTimers.h"
#endif

#include "pluginterfaces/vst/ivsthostapplication.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Steinberg;

//------------------------------------------------------------------------
// Initialisation and termination

tresult PLUGIN_API Vst3Plugin::initialize(FUnknown* context)
{
  // A second initialize while a host context is held is refused here, before any bus, unit or
  // parameter could be added twice.
  if (hostContext)
    return kResultFalse;
  const tresult result = SingleComponentEffect::initialize(context);
  if (result != kResultOk)
    return result;

#if SMTG_OS_LINUX
  // The idle timer runs on the host's run loop once the host offers one.
  platform::runloop::RunLoopTimers::Instance().AdoptRunLoop(context);
  // The holder is added only after the base has succeeded, so a failed initialisation has none to
  // give back. holdsRunLoop records it for LetRunLoopGo.
  platform::runloop::RunLoopTimers::Instance().AddHolder();
  holdsRunLoop = true;
#endif
  SetUpBuses();
  SetUpController();
  IdentifyHostFromContext(context);
  OnHostKnown();
  NotifyAllParamsChanged(ParamSource::Reset);
  return kResultOk;
}

// The base class empties the parameter container, which owns the bypass object, so the plain
// pointer to it is cleared first and never dangles.
tresult PLUGIN_API Vst3Plugin::terminate()
{
  bypassParameter = nullptr; // the container releases it now
  LetRunLoopGo();
  return SingleComponentEffect::terminate();
}

// Both terminate and the destructor come through here. The flag lets only the first call drop the
// holder, which keeps AddHolder and DropHolder paired; without a successful initialize nothing is
// dropped.
void Vst3Plugin::LetRunLoopGo()
{
#if SMTG_OS_LINUX
  if (holdsRunLoop)
    platform::runloop::RunLoopTimers::Instance().DropHolder();
#endif
  holdsRunLoop = false;
}

// Registers units and parameters in a fixed order: root, bypass, framework parameters with a unit
// for each new group, then the MIDI controllers. The ids must agree with setParamNormalized, which
// takes a low id as a parameter index, and with getMidiControllerAssignment.
void Vst3Plugin::SetUpController()
{
  addUnit(new Vst::Unit(STR16("Root"), Vst::kRootUnitId, Vst::kNoParentUnitId));

  if (Kind() != PluginKind::MidiEffect)
  {
    // For a MIDI effect no bypass object is made and bypassParameter stays null, so users of the
    // pointer must allow for that.
    bypassParameter = new Vst3BypassParameter();
    parameters.addParameter(bypassParameter);
  }

  for (int32_t i = 0; i < ParamCount(); ++i)
  {
    Param& param = *GetParam(i);
    Vst::UnitID unit = Vst::kRootUnitId;
    const std::string group = param.Group();
    if (!group.empty())
    {
      // A group's unit id is its position in paramGroups plus one, because the root unit holds id
      // 0. The first group is stored at position 0 and gets id 1, and a later parameter of the
      // same group finds position 0 and computes 1 again.
      auto found = std::find(paramGroups.begin(), paramGroups.end(), group);
      if (found == paramGroups.end())
      {
        paramGroups.push_back(group);
        // push_back may move the vector's storage and invalidate the iterator, so it is taken
        // afresh before the unit id is computed from it.
        found = paramGroups.end() - 1;
        Vst::String128 name{};
        Vst3Text::Widen(group, name, 128);
        addUnit(new Vst::Unit(name, static_cast<Vst::UnitID>(paramGroups.size()), Vst::kRootUnitId));
      }
      unit = static_cast<Vst::UnitID>(found - paramGroups.begin() + 1);
    }
    parameters.addParameter(new Vst3Parameter(param, static_cast<Vst::ParamID>(i), unit));
  }

  if (AcceptsMidiInput())
  {
    // The count already includes the root unit, so these ids lie above the group ids. With two
    // groups there are three units: the MIDI unit gets 4, and the channel unit, counted after that
    // one is added, gets 5.
    const auto midiUnit = static_cast<Vst::UnitID>(units.size() + 1);
    addUnit(new Vst::Unit(STR16("MIDI CCs"), midiUnit, Vst::kRootUnitId));
    const auto channelUnit = static_cast<Vst::UnitID>(units.size() + 1);
    char channelName[16];
    std::snprintf(channelName, sizeof channelName, "CH%i", 1);
    Vst::String128 unitName{};
    Vst3Text::Widen(channelName, unitName, 128);
    addUnit(new Vst::Unit(unitName, channelUnit, midiUnit));

    // Step count 0 makes the parameter continuous, and flags 0 leave it without the automation
    // flag. All of them sit in the channel unit.
    auto addController = [&](const std::string& title, Vst::ParamID id, double defaultValue) {
      Vst::String128 name{};
      Vst3Text::Widen(title, name, 128);
      parameters.addParameter(new Vst::Parameter(name, id, STR16(""), defaultValue, 0, 0, channelUnit));
    };
    // The ids run from 65538 to 65665 for the control changes, then 65666 for channel pressure and
    // 65667 for pitch bend.
    for (int32_t controller = 0; controller < 128; ++controller)
      addController(MidiControllerName(controller), Vst3Ids::kFirstMidiController + controller, 0.0);
    addController("Channel Aftertouch", Vst3Ids::kFirstMidiController + Vst3Ids::kChannelPressureSlot, 0.0);
    // A bend rests in the middle: Vst3MidiMapping turns 0.5 into 8191.5, which rounds to the
    // centre value 8192.
    addController("Pitch Bend", Vst3Ids::kFirstMidiController + Vst3Ids::kPitchBendSlot, 0.5);
  }
}

void Vst3Plugin::IdentifyHostFromContext(FUnknown* context)
{
  // A host that is already identified is kept; the context's name is only used while the answer is
  // still -1.
  if (IdentifiedHost() != -1 || context == nullptr)
    return;
  FUnknownPtr<Vst::IHostApplication> host(context);
  if (!host)
    return;
  Vst::String128 name{};
  if (host->getName(name) != kResultOk)
    return;
  SetHost(Vst3Text::LowBytes(name, 127));
}

//------------------------------------------------------------------------
// IEditController: the whole state travels through the component.

tresult PLUGIN_API Vst3Plugin::setComponentState(IBStream*)
{
  return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::setEditorState(IBStream*)
{
  return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::getEditorState(IBStream*)
{
  return kResultOk;
}

// The value is held twice, normalised in the container's object and plain in the framework
// parameter, and both are updated here. An unknown id changes neither.
tresult PLUGIN_API Vst3Plugin::setParamNormalized(Vst::ParamID tag, Vst::ParamValue value)
{
  Vst::Parameter* parameter = parameters.getParameter(tag);
  if (parameter == nullptr)
    return kResultFalse;
  parameter->setNormalized(value);
  // Bypass and MIDI controller ids stop at the container object, since they have no framework
  // parameter behind them.
  if (tag < Vst3Ids::kBypass && tag < static_cast<Vst::ParamID>(ParamCount()))
  {
    const auto index = static_cast<int32_t>(tag);
    Param* param = GetParam(index);
    param->SetValue(param->FromNormalized(value));
    ReflectParamChange(index, ParamSource::Host);
    PushParamValue(index, value, true);
  }
  return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::setKnobMode(Vst::KnobMode)
{
  return kResultOk;
}

tresult PLUGIN_API Vst3Plugin::getProgramName(Vst::ProgramListID listId, int32 programIndex, Vst::String128 name)
{
  if (listId != Vst3Ids::kPresetList || Presets().empty() || name == nullptr)
    return kResultFalse;
  // An index outside the list still succeeds, with an empty name; only a wrong list id, an empty
  // preset list or a null buffer is answered with kResultFalse.
  if (programIndex < 0 || programIndex >= static_cast<int32>(Presets().size()))
    name[0] = 0;
  else
    Vst3Text::Widen(Presets()[static_cast<size_t>(programIndex)].name, name, 128);
  return kResultOk;
}

//------------------------------------------------------------------------
// IMidiMapping

tresult PLUGIN_API Vst3Plugin::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                           Vst::CtrlNumber midiControllerNumber, Vst::ParamID& id)
{
  if (busIndex != 0 || channel != 0 || midiControllerNumber < 0 ||
      midiControllerNumber >= Vst3Ids::kMidiSlotsPerChannel)
    return kResultFalse;
  // Controller 7 gives 65545, the id SetUpController registered for it. Only channel 0 is mapped,
  // matching the single channel unit.
  id = Vst3Ids::kFirstMidiController + static_cast<Vst::ParamID>(midiControllerNumber);
  return kResultOk;
}

//------------------------------------------------------------------------
// ChannelContext::IInfoListener

namespace
{

// A text attribute announced by its length key. Lengths beyond any real
// track name are refused rather than allocated.
bool ReadContextText(Vst::IAttributeList* list, Vst::IAttributeList::AttrID lengthKey,
                     Vst::IAttributeList::AttrID textKey, std::string& out)
{
  constexpr int64 kLongestText = 65535;
  int64 length = 0;
  if (list->getInt(lengthKey, length) != kResultOk || length < 0 || length > kLongestText)
    return false;
  // One unit more than announced leaves room for the terminator, and getString takes the size in
  // bytes: a length of 5 gives 6 units, 12 bytes.
  std::vector<Vst::TChar> buffer(static_cast<size_t>(length) + 1, 0);
  if (list->getString(textKey, buffer.data(), static_cast<uint32>(buffer.size() * sizeof(Vst::TChar))) != kResultOk)
    return false;
  // Ends the text even if the host filled the whole buffer without a terminator.
  buffer.back() = 0;
  out = Vst3Text::ToUtf8(buffer.data(), static_cast<int32_t>(buffer.size()));
  return true;
}

} // namespace

// Each attribute is optional. One that is absent or refused leaves its member at the last reported
// value, so a host may send partial updates.
tresult PLUGIN_API Vst3Plugin::setChannelContextInfos(Vst::IAttributeList* list)
{
  if (list == nullptr)
    return kResultFalse;
  namespace CC = Vst::ChannelContext;
  ReadContextText(list, CC::kChannelNameLengthKey, CC::kChannelNameKey, trackName);
  ReadContextText(list, CC::kChannelUIDLengthKey, CC::kChannelUIDKey, trackIdentifier);
  int64 value = 0;
  if (list->getInt(CC::kChannelIndexKey, value) == kResultOk)
    trackIndex = static_cast<int32_t>(value);
  // Keeps the low 32 bits; a colour with a high alpha byte is stored as a negative number, which
  // GetTrackColour's masks allow for.
  if (list->getInt(CC::kChannelColorKey, value) == kResultOk)
    trackColour = static_cast<int32_t>(static_cast<uint32_t>(value));
  if (list->getInt(CC::kChannelIndexNamespaceOrderKey, value) == kResultOk)
    trackNamespaceOrder = static_cast<int32_t>(value);
  ReadContextText(list, CC::kChannelIndexNamespaceLengthKey, CC::kChannelIndexNamespaceKey, trackNamespace);
  list->getInt(CC::kChannelPluginLocationKey, value); // read, not kept
  return kResultOk;
}

//------------------------------------------------------------------------
// Framework operations that reach the host

// Gestures come from the page: hosts may assert on an edit of a parameter
// they do not know or on an end without its begin, so only balanced edits of
// this controller's parameters reach them.
void Vst3Plugin::BeginHostParamEdit(int32_t paramIdx)
{
  const auto id = static_cast<Vst::ParamID>(paramIdx);
  if (parameters.getParameter(id) == nullptr || std::find(openEdits.begin(), openEdits.end(), id) != openEdits.end())
    return;
  // Recorded before the host is called, so a begin for the same parameter arriving during
  // beginEdit is already recognised as open.
  openEdits.push_back(id);
  beginEdit(id);
}

void Vst3Plugin::EndHostParamEdit(int32_t paramIdx)
{
  const auto id = static_cast<Vst::ParamID>(paramIdx);
  const auto open = std::find(openEdits.begin(), openEdits.end(), id);
  if (open == openEdits.end())
    return;
  // Removed before the call for the same reason, and because the iterator might not survive a
  // change to openEdits made during endEdit.
  openEdits.erase(open);
  endEdit(id);
}

void Vst3Plugin::SendParamToHost(int32_t paramIdx, double normalizedValue)
{
  performEdit(static_cast<Vst::ParamID>(paramIdx), normalizedValue);
}

// Works in two passes: every container object gets its new value before the host hears of the
// first one, so a host that reads other parameters back during the edits sees no stale values.
void Vst3Plugin::PublishAllParamsToHost()
{
  for (int32_t i = 0; i < ParamCount(); ++i)
  {
    Param* param = GetParam(i);
    if (Vst::Parameter* parameter = parameters.getParameter(static_cast<Vst::ParamID>(i)))
      parameter->setNormalized(param->ToNormalized(param->GetValue()));
  }
  startGroupEdit();
  for (int32_t i = 0; i < ParamCount(); ++i)
  {
    Param* param = GetParam(i);
    SendParamToHost(i, param->ToNormalized(param->GetValue()));
  }
  finishGroupEdit();
}

void Vst3Plugin::SetParamFromPage(int32_t paramIdx, double normalizedValue)
{
  // The page knows only the framework parameters: it never reaches the
  // bypass or MIDI controller objects through here.
  if (paramIdx >= 0 && paramIdx < ParamCount())
    if (Vst::Parameter* parameter = parameters.getParameter(static_cast<Vst::ParamID>(paramIdx)))
      parameter->setNormalized(normalizedValue);
  PluginApiBase::SetParamFromPage(paramIdx, normalizedValue);
}

void Vst3Plugin::ReportParamInfoChanged()
{
  if (componentHandler)
    componentHandler->restartComponent(Vst::kParamTitlesChanged);
}

void Vst3Plugin::GetTrackColour(int32_t& red, int32_t& green, int32_t& blue)
{
  // For 0xFF336699 this gives red 51, green 102 and blue 153; the mask removes the alpha bits, and
  // any sign bits, that the shift brings down.
  red = (trackColour >> 16) & 0xFF;
  green = (trackColour >> 8) & 0xFF;
  blue = trackColour & 0xFF;
}

void Vst3Plugin::GetTrackName(std::string& text)
{
  text = trackName;
}

int32_t Vst3Plugin::GetTrackIndex()
{
  return trackIndex;
}

void Vst3Plugin::GetTrackNamespace(std::string& text)
{
  text = trackNamespace;
}

// Reads 0 until the host reports an order, so 0 alone does not show that one was sent.
int32_t Vst3Plugin::GetTrackNamespaceIndex()
{
  return trackNamespaceOrder;
}
