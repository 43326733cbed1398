// process allocates nothing once processing is set up: this test binary
// counts every heap allocation made while a block is processed.

#include "Vst3TestSupport.h"

#include "plugin/LyranexusVST.h"

#include "support/AllocationCounter.h"

using namespace vst3test;
using namespace Steinberg;

namespace
{

// Runs `blocks` measured blocks; returns the events sent to the host.
template <typename Before>
long RunMeasured(Vst3Plugin& plugin, ProcessBlock& host, int blocks, Before before)
{
  long sent = 0;
  for (int block = 0; block < blocks; ++block)
  {
    host.Prepare(block);
    before(block);
    allocationcounter::everyThread = true;
    plugin.process(host.data);
    allocationcounter::everyThread = false;
    sent += host.outputEvents.getEventCount();
  }
  return sent;
}

TEST(ProcessAllocation, NoneWithMidiInAndOutAndAFullReleaseBurst)
{
  platform::sim::Simulation sim;
  NamedHost hostApp("Example Host");
  auto* plugin = new RecordingPlugin();
  plugin->midiIn.reserve(64);
  plugin->toRender.reserve(4096);
  plugin->midiThru = true;
  ASSERT_EQ(plugin->initialize(&hostApp), kResultOk);
  SetUpProcessing(*plugin);

  ProcessBlock host;
  allocationcounter::Reset();
  const long sent = RunMeasured(*plugin, host, 200, [&](int block) {
    plugin->midiIn.clear();
    MidiMessage fromUi;
    fromUi.status = 0x90;
    fromUi.data1 = 70;
    fromUi.data2 = 90;
    plugin->QueueMidiForProcessor(fromUi);
    if (block == 50)
    {
      // A release of every note of every channel plus pedals and controllers.
      for (int channel = 0; channel < 16; ++channel)
      {
        for (int note = 0; note < 128; ++note)
        {
          MidiMessage off;
          off.sampleOffset = 511 - note % 7;
          off.status = static_cast<uint8_t>(0x80 + channel);
          off.data1 = static_cast<uint8_t>(note);
          plugin->toRender.push_back(off);
        }
        MidiMessage pedal;
        pedal.status = static_cast<uint8_t>(0xB0 + channel);
        pedal.data1 = 64;
        plugin->toRender.push_back(pedal);
      }
    }
    sim.Advance(PluginApiBase::kIdleTimerMs); // the page takes its MIDI
    plugin->toPage.clear();
  });
  EXPECT_EQ(allocationcounter::allocations.load(), 0);
  EXPECT_GT(sent, 200 * 9 + 2064) << "the blocks did carry MIDI both ways";

  plugin->terminate();
  plugin->release();
}

TEST(ProcessAllocation, NoneInTheShippedPlugin)
{
  ShippedPlugin shipped;
  LyranexusVST* plugin = shipped.plugin;
  ProcessBlock host;
  allocationcounter::Reset();
  const long sent = RunMeasured(*plugin, host, 200, [&](int) {
    shipped.sim.Advance(PluginApiBase::kIdleTimerMs); // the page takes its MIDI
  });
  EXPECT_EQ(allocationcounter::allocations.load(), 0);
  EXPECT_GT(sent, 0) << "incoming notes pass through to the output";
}

} // namespace
