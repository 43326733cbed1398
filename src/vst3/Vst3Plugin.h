#pragma once
// The VST3 plug-in class: one object that is the host's component, audio
// processor and edit controller at once, over the framework bases. The
// plug-in core derives from it and overrides framework operations only,
// never a VST3 method.
//
// Processing (buses, process) lives in Vst3Processing.cpp, over the audio
// binding (Vst3AudioBinding), the event translation (Vst3Events) and the MIDI
// controller parameters (Vst3MidiMapping); the controller
// (parameters, units, MIDI mapping, channel context) in Vst3Controller.cpp,
// the state stream and the editor's views in Vst3State.cpp, createView
// beside the view (Vst3PluginView.cpp).

// The single-component base renames the controller's getState/setState to
// getEditorState/setEditorState so that they do not collide with the
// component's; that only works when it is the first to include the edit
// controller interface, hence first here.
#include "public.sdk/source/vst/vstsinglecomponenteffect.h"

#include "framework/PluginApiBase.h"
#include "framework/PluginConfig.h"
#include "vst3/Vst3ControllerBase.h"
#include "vst3/Vst3ProcessorBase.h"

#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <cstdint>
#include <string>
#include <vector>

static_assert(
    requires(Steinberg::Vst::IEditController * controller) { controller->setEditorState(nullptr); },
    "vst3/Vst3Plugin.h must be included before any other VST3 SDK header");

class Vst3PluginView;

// The SDK's interfaces have no virtual destructor by design: objects are
// released through their reference count, never deleted through an interface.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class Vst3Plugin : public PluginApiBase,
                   public Vst3ProcessorBase,
                   public Vst3ControllerBase,
                   public Steinberg::Vst::SingleComponentEffect,
                   public Steinberg::Vst::IMidiMapping,
                   public Steinberg::Vst::ChannelContext::IInfoListener
{
public:
  using tresult = Steinberg::tresult;
  using FUnknown = Steinberg::FUnknown;
  using IBStream = Steinberg::IBStream;
  using int32 = Steinberg::int32;
  using uint32 = Steinberg::uint32;
  using TBool = Steinberg::TBool;

  explicit Vst3Plugin(const PluginConfig& config);
  ~Vst3Plugin() override;

  //--- Initialisation and termination (Vst3Controller.cpp)
  tresult PLUGIN_API initialize(FUnknown* context) override;
  tresult PLUGIN_API terminate() override;

  //--- IComponent (Vst3Processing.cpp; state in Vst3State.cpp)
  int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
  tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 index,
                                Steinberg::Vst::BusInfo& bus) override;
  tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 index,
                                 TBool state) override;
  tresult PLUGIN_API setActive(TBool state) override;
  tresult PLUGIN_API setState(IBStream* state) override;
  tresult PLUGIN_API getState(IBStream* state) override;

  //--- IAudioProcessor (Vst3Processing.cpp)
  tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                                        Steinberg::Vst::SpeakerArrangement* outputs, int32 numOuts) override;
  tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, int32 index,
                                       Steinberg::Vst::SpeakerArrangement& arr) override;
  tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
  uint32 PLUGIN_API getLatencySamples() override;
  tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  tresult PLUGIN_API setProcessing(TBool state) override;
  tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
  uint32 PLUGIN_API getTailSamples() override;

  //--- IProcessContextRequirements
  uint32 PLUGIN_API getProcessContextRequirements() override { return 0; }

  //--- IEditController (Vst3Controller.cpp; createView in Vst3PluginView.cpp)
  tresult PLUGIN_API setComponentState(IBStream* state) override;
  tresult PLUGIN_API setEditorState(IBStream* state) override;
  tresult PLUGIN_API getEditorState(IBStream* state) override;
  tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue value) override;
  Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

  //--- IEditController2
  tresult PLUGIN_API setKnobMode(Steinberg::Vst::KnobMode mode) override;

  //--- IUnitInfo
  tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId, int32 programIndex,
                                    Steinberg::Vst::String128 name) override;

  //--- IMidiMapping
  tresult PLUGIN_API getMidiControllerAssignment(int32 busIndex, Steinberg::int16 channel,
                                                 Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                 Steinberg::Vst::ParamID& id) override;

  //--- ChannelContext::IInfoListener
  tresult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

  //--- FUnknown
  OBJ_METHODS(Vst3Plugin, Steinberg::Vst::SingleComponentEffect)
  tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  REFCOUNT_METHODS(Steinberg::Vst::SingleComponentEffect)

  //--- Framework operations that reach the host (main thread)
  void PublishAllParamsToHost() override;
  void SetParamFromPage(int32_t paramIdx, double normalizedValue) override;
  void ReportParamInfoChanged() override;
  void GetTrackColour(int32_t& red, int32_t& green, int32_t& blue) override;
  void GetTrackName(std::string& text) override;
  int32_t GetTrackIndex() override;
  void GetTrackNamespace(std::string& text) override;
  int32_t GetTrackNamespaceIndex() override;
  bool ResizeHostView(int32_t width, int32_t height) override;
  void BeginHostParamEdit(int32_t paramIdx) override;
  void EndHostParamEdit(int32_t paramIdx) override;
  void SendParamToHost(int32_t paramIdx, double normalizedValue) override;
  void SetLatencySamples(int32_t samples) override;

  // The view goes: it is no longer the view created last.
  void ForgetView(Vst3PluginView* view);

  // A host may attach several views of one instance at once. The editor's
  // one window (and page) is in the first of them; the others show that the
  // editor is open elsewhere, and the next one in order takes the editor
  // when the view that holds it closes.
  void OpenEditorIn(Vst3PluginView* view, platform::WindowHandle parent);
  void CloseEditorIn(Vst3PluginView* view);

protected:
  // A view is made: the editor takes the size it will open at, which the
  // view's getSize answers before the host attaches it.
  virtual void PrepareEditorView() {}

  // Asks the frame of the view that shows the editor for this size (the
  // stored size is left alone): true when the host took it. A host compares
  // the request with the view's current size, so callers store the new size
  // only afterwards.
  bool AskHostToResize(int32_t width, int32_t height);
  // The view created last, while it lives.
  Vst3PluginView* CurrentView() const { return currentView; }

public:
private:
  Vst3PluginView* currentView = nullptr;  // the view created last; the view clears it when it goes
  Vst3PluginView* editorView = nullptr;   // the attached view that holds the editor
  std::vector<Vst3PluginView*> openViews; // attached views, in attach order
  bool holdsRunLoop = false;              // initialised: its timers are in the host's run loop
  void LetRunLoopGo();

  // Processing steps (audio thread).
  void AddConfiguredAudioBuses(int32_t inputConfig, int32_t outputConfig);
  void SetUpBuses();
  void FillTransport(const Steinberg::Vst::ProcessContext* context);
  void ApplyParameterChanges(Steinberg::Vst::IParameterChanges* changes);
  void ConvertInputEvents(Steinberg::Vst::IEventList* events);
  void RunAudio(Steinberg::Vst::ProcessData& data);
  void EmitOutputEvents(Steinberg::Vst::IEventList* events, int32_t blockLength);

  // Controller steps (main thread).
  void SetUpController();
  void IdentifyHostFromContext(FUnknown* context);

  // The SysEx records the page sent, taken in the current block: their
  // bytes must stay valid until process returns.
  QueuedSysex sysexOut[4];

  // Parameters whose edit the host was told has begun (main thread): an end
  // goes to the host only after its begin, and a begin only once.
  std::vector<Steinberg::Vst::ParamID> openEdits;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
