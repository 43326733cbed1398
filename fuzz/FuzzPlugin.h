#pragma once
// One plug-in per fuzzing process, on the simulated platform, initialised by
// a host context as a DAW would: the state and page-message fuzzers feed it
// input after input, as a long-running host would.

#include "plugin/LyranexusVST.h" // first: it must precede the other SDK headers

#include "platform/sim/Simulation.h"

#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/processdata.h"

#include <cstring>
#include <filesystem>
#include <string>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace fuzz
{

struct Fixture
{
  platform::sim::Simulation simulation;
  Steinberg::Vst::HostApplication host; // the SDK's host application is not reference-counted
  LyranexusVST* plugin = new LyranexusVST();

  Fixture() { plugin->initialize(static_cast<Steinberg::Vst::IHostApplication*>(&host)); }
  ~Fixture()
  {
    auto* processor = static_cast<Steinberg::Vst::IAudioProcessor*>(plugin);
    if (processing)
    {
      processor->setProcessing(false);
      static_cast<Steinberg::Vst::IComponent*>(plugin)->setActive(false);
      data.unprepare();
    }
    plugin->terminate();
    processor->release();
  }

  // One 512-frame block at 48 kHz and 120 beats per minute, the host playing
  // from beat 0 or stopped (a preview the input started plays then). Whatever
  // song the input installed, the block's work is bounded: it can send no
  // more than the output queue holds.
  void Block(bool playing)
  {
    using namespace Steinberg;
    auto* processor = static_cast<Vst::IAudioProcessor*>(plugin);
    auto* component = static_cast<Vst::IComponent*>(plugin);
    if (!processing)
    {
      Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
      processor->setBusArrangements(nullptr, 0, &stereo, 1);
      component->activateBus(Vst::kEvent, Vst::kOutput, 0, true);
      Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 48000.0};
      processor->setupProcessing(setup);
      component->setActive(true);
      processor->setProcessing(true);
      data.prepare(*component, 512, Vst::kSample32);
      data.numSamples = 512;
      data.outputEvents = &outputEvents;
      data.processContext = &context;
      context.tempo = 120.0;
      context.sampleRate = 48000.0;
      processing = true;
    }
    context.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kProjectTimeMusicValid |
                    (playing ? Vst::ProcessContext::kPlaying : 0);
    context.projectTimeMusic = 0.0;
    outputEvents.clear();
    processor->process(data);
    if (outputEvents.getEventCount() > plugin->MidiOutCapacity())
      __builtin_trap();
  }

  // The input at the front of a text `size` bytes long, the rest spaces: a
  // page message or state beyond a cap, built in one of two buffers kept
  // between inputs, so that such an input costs little more than a small one.
  const std::string& Padded(int buffer, const uint8_t* bytes, size_t count, size_t size)
  {
    Filler& f = fillers[buffer];
    std::memset(f.text.data(), ' ', f.prefix < f.text.size() ? f.prefix : f.text.size());
    f.text.resize(size, ' ');
    f.prefix = count < size ? count : size;
    std::memcpy(f.text.data(), bytes, f.prefix);
    return f.text;
  }

  bool processing = false;
  Steinberg::Vst::HostProcessData data;
  Steinberg::Vst::EventList outputEvents{16384};
  Steinberg::Vst::ProcessContext context{};
  struct Filler
  {
    std::string text;
    size_t prefix = 0;
  } fillers[2];

  // Exported files land in the simulation's private temporary folder and
  // nowhere else; they are removed after each input so the disk stays small.
  void CheckAndClearExports()
  {
    namespace fs = std::filesystem;
    const fs::path root = simulation.Root();
    for (const auto& entry : fs::directory_iterator(root))
    {
      auto name = entry.path().filename().string();
      if (name != "AppData" && name != "Desktop" && name != "Temp")
        __builtin_trap(); // something was written beside the known folders
    }
    for (const auto& entry : fs::directory_iterator(root / "Temp"))
    {
      if (entry.path().filename() == "LyraNexus accord.mid" && entry.is_regular_file())
        continue; // the chord file (tag 101) has its fixed place here
      if (entry.path().filename() != "LyraNexus" || !entry.is_directory())
        __builtin_trap(); // an export escaped its folder
      for (const auto& file : fs::directory_iterator(entry.path()))
      {
        if (!file.is_regular_file())
          __builtin_trap();
        fs::remove(file.path());
      }
    }
  }
};

inline Fixture& Instance()
{
  static Fixture fixture;
  return fixture;
}

} // namespace fuzz
