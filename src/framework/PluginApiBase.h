#pragma once
// The layer the plug-in-format binding builds on: host identification, the
// 50 ms idle timer, the lock-free queues between the audio thread and the UI
// thread, and the delegate operations that turn page actions into host
// notifications. Declaration order of the virtual operations is slot order.

#include "core/MidiMessage.h"
#include "core/SpscRing.h"
#include "framework/HostIdentity.h"
#include "framework/PluginBase.h"
#include "framework/Timer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct ParamChange
{
  int32_t paramIdx = 0;
  double value = 0.0;
};

class PluginApiBase : public PluginBase
{
public:
  static constexpr uint32_t kIdleTimerMs = 50;

  explicit PluginApiBase(const PluginConfig& config);
  ~PluginApiBase() override;

  // Delegate operations (slots 22..31).
  void PublishAllParamsToHost() override;
  void BeginParamGesture(int32_t paramIdx) override { BeginHostParamEdit(paramIdx); }
  void SetParamFromPage(int32_t paramIdx, double normalizedValue) override;
  void EndParamGesture(int32_t paramIdx) override { EndHostParamEdit(paramIdx); }
  bool RequestEditorResize(int32_t width, int32_t height, bool needsPlatformResize) override;
  void ForwardUiMidi(const MidiMessage& message) override { QueueMidiForProcessor(message); }
  void ForwardUiSysex(const SysexMessage& sysex) override { QueueSysexForProcessor(sysex); }
  void ForwardUiTaggedMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize, const void* data) override;
  void QueueMidiForProcessor(const MidiMessage& message) override;
  // Copies at most 512 bytes; a longer message is cut there.
  void QueueSysexForProcessor(const SysexMessage& sysex) override;

  // slot 43..65
  virtual bool CompareParamState(const double* values, int32_t firstIndex) const;
  virtual bool ReservedHook44() { return false; }
  virtual bool ReservedHook45() { return false; }
  virtual void OnHostKnown() {}
  virtual void ReservedHook47() {}
  virtual void ReservedHook48() {}
  virtual void ReservedHook49() {}
  virtual void ReservedHook50() {}
  virtual void ReservedHook51() {}
  // UI thread, every 50 ms, editor open or not.
  virtual void IdleTick() {}
  virtual void GetTrackColour(int32_t& red, int32_t& green, int32_t& blue) { red = green = blue = 0; }
  virtual void GetTrackName(std::string& text) {}
  virtual int32_t GetTrackIndex() { return 0; }
  virtual void GetTrackNamespace(std::string& text) {}
  virtual int32_t GetTrackNamespaceIndex() { return 0; }
  virtual void SetParamFromApi(int32_t paramIdx, double value, bool isNormalized);
  virtual void InitForHost() {}
  virtual bool ResizeHostView(int32_t width, int32_t height) { return false; }
  virtual void BeginHostParamEdit(int32_t paramIdx) {}
  virtual void EndHostParamEdit(int32_t paramIdx) {}
  virtual void SendParamToHost(int32_t paramIdx, double normalizedValue) {}
  virtual void ReservedHook64() {}
  virtual void ReservedHook65() {}

  // Records the host the first time only, then InitForHost and OnHostKnown.
  void SetHost(std::string_view name);
  // The idle work: MIDI and SysEx for the page, then IdleTick. UI thread.
  void OnTimerTick(Timer& timer);
  // The 50 ms idle timer bound to OnTimerTick (the binding starts it).
  void StartIdleTimer();

protected:
  // Before a derived class takes apart what the idle work touches.
  void StopIdleTimer();

  // The queues between the threads, one operation per end. Each end belongs
  // to one thread; none of them allocates or locks, and a push onto a full
  // queue drops the entry.

  // UI thread: whether QueueMidiForProcessor would keep a message now. Only
  // this thread queues them, so room seen here is still there at the push.
  bool RoomForUiMidi() const { return midiFromUi.Count() < midiFromUi.capacity; }
  // Audio thread: the page's MIDI and SysEx, oldest first; false when none is left.
  bool TakeUiMidi(MidiMessage& message) { return midiFromUi.Pop(message); }
  bool TakeUiSysex(QueuedSysex& sysex) { return sysexFromUi.Pop(sysex); }
  // Audio thread: MIDI and SysEx for the page, sent by the next idle tick.
  void SendMidiToUi(const MidiMessage& message) { midiToUi.Push(message); }
  void SendSysexToUi(const SysexMessage& sysex);
  // The processor's thread: the host's parameter values, oldest first.
  bool TakeParamChangeFromApi(ParamChange& change) { return paramChangesFromApi.Pop(change); }

private:
  std::unique_ptr<Timer> idleTimer; // absent until started

  SpscRing<ParamChange, 512> paramChangesFromApi;
  SpscRing<MidiMessage, 32> midiFromUi; // UI -> audio
  SpscRing<MidiMessage, 32> midiToUi;   // audio -> UI
  SpscRing<QueuedSysex, 4> sysexFromUi; // UI -> audio
  SpscRing<QueuedSysex, 4> sysexToUi;   // audio -> UI
};
