#pragma once
// The plug-in as a host sees it, on the simulated platform: initialised,
// set up for 48 kHz and 512-frame blocks, with a song restored through
// setState, and a process call under a moving transport.

#include "plugin/LyranexusVST.h" // first: it must precede the other SDK headers

#include "ByteStream.h"
#include "HostState.h"
#include "platform/sim/Simulation.h"

#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"

#include <memory>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace bench
{

using namespace Steinberg;

class HostedPlugin
{
public:
  static constexpr int32 kBlock = 512;
  static constexpr double kRate = 48000.0;
  static constexpr double kTempo = 120.0;

  explicit HostedPlugin(const std::vector<uint8_t>& songImage)
  {
    plugin = new LyranexusVST();
    processor = static_cast<Vst::IAudioProcessor*>(plugin);
    component = FUnknownPtr<Vst::IComponent>(processor);
    component->initialize(static_cast<Vst::IHostApplication*>(&host));
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    processor->setBusArrangements(nullptr, 0, &stereo, 1);
    component->activateBus(Vst::kEvent, Vst::kOutput, 0, true);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, kRate};
    processor->setupProcessing(setup);
    component->setActive(true);
    auto stream = owned(new render::ByteStream(BuildHostState(songImage)));
    component->setState(stream);
    processor->setProcessing(true);
    data.prepare(*component, kBlock, Vst::kSample32);
    data.numSamples = kBlock;
    data.inputParameterChanges = &inputChanges;
    data.inputEvents = &inputEvents;
    data.outputEvents = &outputEvents;
    data.processContext = &context;
    context.state =
        Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kProjectTimeMusicValid;
    context.tempo = kTempo;
    context.sampleRate = kRate;
  }

  ~HostedPlugin()
  {
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
    data.unprepare();
    component = nullptr;
    processor->release();
  }

  // One block at `beat`; returns the number of events the plug-in sent.
  int32 Process(double beat)
  {
    context.projectTimeMusic = beat;
    outputEvents.clear();
    processor->process(data);
    return outputEvents.getEventCount();
  }

  static double BlockBeats() { return kBlock * kTempo / 60.0 / kRate; }
  // The block's duration in real time.
  static double BlockSeconds() { return kBlock / kRate; }

  // The host's transport stops or starts playing.
  void SetPlaying(bool playing)
  {
    if (playing)
      context.state |= Vst::ProcessContext::kPlaying;
    else
      context.state &= ~Vst::ProcessContext::kPlaying;
  }

  LyranexusVST& Plugin() { return *plugin; }

private:
  platform::sim::Simulation simulation;
  Vst::HostApplication host; // the SDK's host application is not reference-counted
  LyranexusVST* plugin = nullptr;
  Vst::IAudioProcessor* processor = nullptr;
  FUnknownPtr<Vst::IComponent> component;
  Vst::HostProcessData data;
  Vst::ParameterChanges inputChanges;
  Vst::EventList inputEvents;
  Vst::EventList outputEvents{8192};
  Vst::ProcessContext context{};
};

} // namespace bench
