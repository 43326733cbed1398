/*
 * Carries parameter changes, MIDI and SysEx between the page, the processor and the host. What
 * crosses threads goes through fixed-size queues, and the idle timer empties those bound for the
 * page; calls to the host go through virtual hooks that the binding overrides.
 */
#include "framework/PluginApiBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

PluginApiBase::PluginApiBase(const PluginConfig& config) : PluginBase(config)
{
  SetEditorSize(config.editorWidth, config.editorHeight);
  SetEditorSizeLimits(config.minEditorWidth, config.maxEditorWidth, config.minEditorHeight, config.maxEditorHeight);
}

PluginApiBase::~PluginApiBase()
{
  // The timer's callback holds a bare this, so it must stop before the queues are destroyed. A
  // derived class's members are already gone by now, hence its own earlier StopIdleTimer.
  StopIdleTimer();
}

void PluginApiBase::StopIdleTimer()
{
  if (idleTimer)
    idleTimer->StopTimer();
}

void PluginApiBase::StartIdleTimer()
{
  idleTimer = Timer::Create([this](Timer& timer) { OnTimerTick(timer); }, kIdleTimerMs);
}

void PluginApiBase::PublishAllParamsToHost()
{
  for (int32_t i = 0; i < ParamCount(); ++i)
    SendParamToHost(i, GetParam(i)->ToNormalized(GetParam(i)->GetValue()));
}

void PluginApiBase::SetParamFromPage(int32_t paramIdx, double normalizedValue)
{
  Param* param = GetParam(paramIdx);
  if (param == nullptr)
    return;
  // The value is stored before the host and OnParamChange hear of it, and again afterwards, so
  // whatever OnParamChange did to this parameter is overwritten before ReflectParamChange runs.
  param->SetValue(param->FromNormalized(normalizedValue));
  SendParamToHost(paramIdx, normalizedValue);
  OnParamChange(paramIdx, ParamSource::UI, -1);
  param->SetValue(param->FromNormalized(normalizedValue));
  ReflectParamChange(paramIdx, ParamSource::UI);
}

bool PluginApiBase::RequestEditorResize(int32_t width, int32_t height, bool needsPlatformResize)
{
  if (needsPlatformResize)
    return ResizeHostView(width, height);
  return true;
}

void PluginApiBase::ForwardUiTaggedMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize, const void* data)
{
  ReceiveUiMessage(msgTag, ctrlTag, dataSize, data);
}

void PluginApiBase::QueueMidiForProcessor(const MidiMessage& message)
{
  midiFromUi.Push(message); // dropped when full
}

namespace
{
// The record a SysEx queue holds: at most 512 bytes, zeros when there is no data.
QueuedSysex QueuedCopy(const SysexMessage& sysex)
{
  QueuedSysex copy;
  copy.sampleOffset = sysex.sampleOffset;
  // A negative size becomes 0; cast to size_t unclamped, it would be a huge copy length.
  copy.size = std::clamp(sysex.size, 0, QueuedSysex::kMaxBytes);
  if (sysex.data != nullptr)
    std::memcpy(copy.data, sysex.data, static_cast<size_t>(copy.size));
  return copy;
}
} // namespace

void PluginApiBase::QueueSysexForProcessor(const SysexMessage& sysex)
{
  sysexFromUi.Push(QueuedCopy(sysex)); // dropped when full
}

void PluginApiBase::SendSysexToUi(const SysexMessage& sysex)
{
  sysexToUi.Push(QueuedCopy(sysex)); // dropped when full
}

bool PluginApiBase::CompareParamState(const double* values, int32_t firstIndex) const
{
  for (int32_t i = 0; i < ParamCount(); ++i)
  {
    // Both sides are narrowed to float and compared as real values: 0.5 and 0.500005 match, 0.5
    // and 0.50002 don't. The negated test makes NaN count as different.
    const float mine = static_cast<float>(GetParam(i)->GetValue());
    const float theirs = static_cast<float>(values[firstIndex + i]);
    if (!(std::fabs(mine - theirs) < 0.00001f))
      return false;
  }
  return true;
}

void PluginApiBase::SetParamFromApi(int32_t paramIdx, double value, bool isNormalized)
{
  if (isNormalized)
  {
    const Param* param = GetParam(paramIdx);
    if (param == nullptr)
      return;
    // The queue holds real values, so a normalised one is converted here; the parameter itself
    // stays unchanged until the change is taken out.
    value = param->Constrain(param->GetShape().NormalizedToValue(value, *param));
  }
  paramChangesFromApi.Push(ParamChange{paramIdx, value});
}

void PluginApiBase::SetHost(std::string_view name)
{
  if (IdentifiedHost() != static_cast<int32_t>(HostId::NotIdentified))
    return;
  // Recorded before the hooks run, so both can ask IdentifiedHost. A host recorded as Unknown also
  // blocks later names.
  RecordHost(name, static_cast<int32_t>(IdentifyHost(name)));
  InitForHost();
  OnHostKnown();
}

void PluginApiBase::OnTimerTick(Timer& timer)
{
  MidiMessage message;
  while (midiToUi.Pop(message))
    PushMidiMessage(message);
  QueuedSysex sysex;
  // The message points into the local record, which the next Pop overwrites, so its data holds
  // just for this call.
  while (sysexToUi.Pop(sysex))
    PushSysexMessage(SysexMessage{sysex.sampleOffset, sysex.size, sysex.data});
  IdleTick();
}
