#pragma once
// One plug-in per fuzzing process, on the simulated platform, initialised by
// a host context as a DAW would: the state and page-message fuzzers feed it
// input after input, as a long-running host would.

#include "plugin/LyranexusVST.h" // first: it must precede the other SDK headers

#include "platform/sim/Simulation.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <filesystem>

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
    plugin->terminate();
    static_cast<Steinberg::Vst::IAudioProcessor*>(plugin)->release();
  }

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
