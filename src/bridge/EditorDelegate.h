#pragma once
// The layer between the plug-in and its editor: the parameter list, the
// editor's size and limits, and every operation through which the editor and
// the plug-in talk to each other. The declaration order of the virtual
// operations is their slot order. UI thread throughout.

#include "core/KeyPress.h"
#include "core/MidiMessage.h"
#include "core/Param.h"
#include "core/StateChunk.h"
#include "platform/Platform.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class EditorDelegate
{
public:
  explicit EditorDelegate(int32_t paramCount);
  // Destroys the parameters, last index first.
  virtual ~EditorDelegate();
  EditorDelegate(const EditorDelegate&) = delete;
  EditorDelegate& operator=(const EditorDelegate&) = delete;

  // slot 1..5: the editor's life
  virtual platform::WindowHandle AttachEditor(platform::WindowHandle parentWindow);
  virtual void DetachEditor();
  virtual void ApplyHostSize(int32_t width, int32_t height) {}
  virtual void OnEditorOpened();
  virtual void OnEditorClosed() {}

  // slot 6..9: parameter notifications
  virtual void ParamChanged(int32_t paramIdx) {}
  virtual void OnParamChange(int32_t paramIdx, ParamSource source, int32_t sampleOffset);
  virtual void ReflectParamChange(int32_t paramIdx, ParamSource source) {}
  virtual void NotifyAllParamsChanged(ParamSource source);

  // slot 10..15: messages from the editor
  virtual void OnUiMidi(const MidiMessage& message) {}
  virtual void OnUiSysex(const SysexMessage& sysex) {}
  virtual bool ReceiveUiMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize, const void* data) { return false; }
  virtual void OnStateRestored();
  virtual bool HandleKeyDown(const KeyPress& keyPress) { return false; }
  virtual bool HandleKeyUp(const KeyPress& keyPress) { return false; }

  // slot 16..21: values and messages to the editor
  virtual void PushControlValue(int32_t ctrlTag, double value) {}
  virtual void PushControlMessage(int32_t ctrlTag, int32_t msgTag, int32_t dataSize, const void* data);
  virtual void PushTaggedMessage(int32_t msgTag, int32_t dataSize, const void* data);
  virtual void PushMidiMessage(const MidiMessage& message);
  virtual void PushSysexMessage(const SysexMessage& sysex);
  virtual void PushParamValue(int32_t paramIdx, double value, bool isNormalized);

  // slot 22..31: editor actions toward the host and the processor
  virtual void PublishAllParamsToHost() {}
  virtual void BeginParamGesture(int32_t paramIdx) = 0;
  virtual void SetParamFromPage(int32_t paramIdx, double normalizedValue);
  virtual void EndParamGesture(int32_t paramIdx) = 0;
  virtual bool RequestEditorResize(int32_t width, int32_t height, bool needsPlatformResize) { return false; }
  virtual void ForwardUiMidi(const MidiMessage& message) {}
  virtual void ForwardUiSysex(const SysexMessage& sysex) {}
  virtual void ForwardUiTaggedMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize, const void* data) {}
  virtual void QueueMidiForProcessor(const MidiMessage& message) {}
  virtual void QueueSysexForProcessor(const SysexMessage& sysex) {}

  // slot 32..35: size, editor state, scale
  // True when the size lies within the limits; otherwise clamps both and answers false.
  virtual bool ConstrainEditorSize(int32_t& width, int32_t& height) const;
  virtual bool WriteEditorState(StateChunk& chunk) const { return true; }
  virtual int32_t ReadEditorState(const StateChunk& chunk, int32_t startPos) { return startPos; }
  virtual void SetContentScale(float scale) {}

  int32_t ParamCount() const { return static_cast<int32_t>(params.size()); }
  // Null for an index outside the list.
  Param* GetParam(int32_t paramIdx) const;

  // The editor's size in logical pixels: the UI thread sizes the editor
  // while a host may save or load the project, which stores it, on another
  // thread.
  int32_t EditorWidth() const { return editorWidth.load(std::memory_order_acquire); }
  int32_t EditorHeight() const { return editorHeight.load(std::memory_order_acquire); }

protected:
  // UI thread (or the thread restoring a project): both at once, unchecked.
  void SetEditorSize(int32_t width, int32_t height)
  {
    editorWidth.store(width, std::memory_order_release);
    editorHeight.store(height, std::memory_order_release);
  }

  // The limits ConstrainEditorSize keeps the editor within; swapped bounds
  // are put in order.
  void SetEditorSizeLimits(int32_t minWidth, int32_t maxWidth, int32_t minHeight, int32_t maxHeight);

private:
  std::vector<std::unique_ptr<Param>> params; // index = parameter id
  std::atomic<int32_t> editorWidth{0};
  std::atomic<int32_t> editorHeight{0};
  int32_t minEditorWidth = 10;
  int32_t maxEditorWidth = 100000;
  int32_t minEditorHeight = 10;
  int32_t maxEditorHeight = 100000;
};
