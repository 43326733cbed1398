/*
 * Owns the parameters and supplies the default behaviour behind the editor's operations. Opening
 * the editor and restoring state both walk the list and hand every current value, normalized, to
 * PushParamValue. The default push operations loop back to the plug-in's own receiving handlers,
 * so a derived class must override them for anything to reach a real page. A value set from the
 * page is stored in its Param first and announced by index afterwards.
 */
#include "bridge/EditorDelegate.h"

#include <algorithm>

EditorDelegate::EditorDelegate(int32_t paramCount)
{
  for (int32_t i = 0; i < paramCount; ++i)
    params.push_back(std::make_unique<Param>());
}

EditorDelegate::~EditorDelegate()
{
  // A vector's own destructor promises no order for its elements, so they are popped one at a
  // time.
  while (!params.empty())
    params.pop_back(); // last index first
}

Param* EditorDelegate::GetParam(int32_t paramIdx) const
{
  if (paramIdx < 0 || paramIdx >= ParamCount())
    return nullptr;
  return params[static_cast<size_t>(paramIdx)].get();
}

platform::WindowHandle EditorDelegate::AttachEditor(platform::WindowHandle parentWindow)
{
  OnEditorOpened();
  return nullptr;
}

void EditorDelegate::DetachEditor()
{
  OnEditorClosed();
}

void EditorDelegate::OnEditorOpened()
{
  for (int32_t i = 0; i < ParamCount(); ++i)
    PushParamValue(i, params[static_cast<size_t>(i)]->ToNormalized(params[static_cast<size_t>(i)]->GetValue()), true);
}

void EditorDelegate::OnParamChange(int32_t paramIdx, ParamSource source, int32_t sampleOffset)
{
  ParamChanged(paramIdx);
}

void EditorDelegate::NotifyAllParamsChanged(ParamSource source)
{
  for (int32_t i = 0; i < ParamCount(); ++i)
  {
    // The plug-in hears of each parameter before the editor does; the offset of -1 goes with a
    // change that has no place within a block.
    OnParamChange(i, source, -1);
    ReflectParamChange(i, source);
  }
}

void EditorDelegate::OnStateRestored()
{
  OnEditorOpened();
}

void EditorDelegate::PushControlMessage(int32_t ctrlTag, int32_t msgTag, int32_t dataSize, const void* data)
{
  ReceiveUiMessage(msgTag, ctrlTag, dataSize, data);
}

void EditorDelegate::PushTaggedMessage(int32_t msgTag, int32_t dataSize, const void* data)
{
  ReceiveUiMessage(msgTag, -1, dataSize, data);
}

void EditorDelegate::PushMidiMessage(const MidiMessage& message)
{
  OnUiMidi(message);
}

void EditorDelegate::PushSysexMessage(const SysexMessage& sysex)
{
  OnUiSysex(sysex);
}

void EditorDelegate::PushParamValue(int32_t paramIdx, double value, bool isNormalized)
{
  // The value is dropped here: whoever is notified gets the index alone.
  ReflectParamChange(paramIdx, ParamSource::EditorDelegate);
}

void EditorDelegate::SetParamFromPage(int32_t paramIdx, double normalizedValue)
{
  Param* param = GetParam(paramIdx);
  if (param == nullptr)
    return;
  // Stored before the notification, because ReflectParamChange carries no value and a receiver
  // reading the Param must find the new one.
  param->SetValue(param->FromNormalized(normalizedValue));
  ReflectParamChange(paramIdx, ParamSource::UI);
}

void EditorDelegate::SetEditorSizeLimits(int32_t minWidth, int32_t maxWidth, int32_t minHeight, int32_t maxHeight)
{
  minEditorWidth = std::min(minWidth, maxWidth);
  maxEditorWidth = std::max(minWidth, maxWidth);
  minEditorHeight = std::min(minHeight, maxHeight);
  maxEditorHeight = std::max(minHeight, maxHeight);
}

bool EditorDelegate::ConstrainEditorSize(int32_t& width, int32_t& height) const
{
  if (width >= minEditorWidth && width <= maxEditorWidth && height >= minEditorHeight && height <= maxEditorHeight)
    return true;
  // With widths limited to 400..800, a width of 1000 becomes 800 and the answer is false, even if
  // the height was fine. The min and max keep std::clamp's precondition, that the lower bound does
  // not exceed the upper.
  width = std::clamp(width, std::min(minEditorWidth, maxEditorWidth), std::max(minEditorWidth, maxEditorWidth));
  height = std::clamp(height, std::min(minEditorHeight, maxEditorHeight), std::max(minEditorHeight, maxEditorHeight));
  return false;
}
