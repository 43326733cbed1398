/*
 * Drives a recording plug-in through a simulated clock and checks what its idle timer, its queues
 * and its host-facing parameter calls do. Messages for the page wait in rings that a timer tick
 * empties; messages from the page wait in separate rings that the tests pop as the processor
 * would. The timers register in a shared registry, which some tests expect to be empty once the
 * timers are stopped.
 */
#include "FrameworkDoubles.h"
#include "fixtures/WebAppContract.h"
#include "platform/sim/Simulation.h"

#include <gtest/gtest.h>

namespace
{
// Gives each test a fresh simulation. It is a fixture member, so it outlives the plug-ins and
// timers that a test body declares as locals.
class ApiBase : public ::testing::Test
{
protected:
  platform::sim::Simulation sim;
};
} // namespace

TEST_F(ApiBase, IdleTimerTicksEvery50MsAndStopsWithThePlugin)
{
  {
    // The inner scope destroys the plug-in while the simulation still runs, so the checks after it
    // see what the destructor left behind. Before that, 1000 ms at one tick per 50 ms gives 20.
    RecordingPlugin plugin;
    plugin.StartIdleTimer();
    EXPECT_EQ(sim.timers.ActiveCount(), 1u);
    sim.Advance(1000);
    EXPECT_EQ(plugin.idleTicks, 20); // the editor was never opened
  }
  EXPECT_EQ(sim.timers.ActiveCount(), 0u);
  EXPECT_TRUE(timerRegistry().timers.empty());
  sim.Advance(1000); // nothing left to call
}

TEST_F(ApiBase, ATickSendsQueuedMidiInPushOrderThenIdles)
{
  RecordingPlugin plugin;
  plugin.StartIdleTimer();
  // One message more than the ring holds. Note numbers 0 to 31 come out, so it is the newest
  // message that is dropped when the ring is full, not the oldest.
  for (int i = 0; i < 33; ++i)
    plugin.midiToUi.Push(MidiMessage{0, 0x90, static_cast<uint8_t>(i), 100});
  sim.Advance(50);
  ASSERT_EQ(plugin.scripts.size(), 32u);
  for (int i = 0; i < 32; ++i)
  {
    const auto call = webapp::ReadSmmfd(plugin.scripts[static_cast<size_t>(i)]);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->data1, i);
  }
  EXPECT_EQ(plugin.idleTicks, 1);
}

// What arrives while the tick drains the ring still goes out in that tick.
TEST_F(ApiBase, ATickDrainsWhatArrivesWhileItRuns)
{
  struct EchoingPlugin : RecordingPlugin
  {
    void PushMidiMessage(const MidiMessage& message) override
    {
      sent.push_back(message.data1);
      // Each message below 3 queues its successor: 0 adds 1, 1 adds 2, 2 adds 3, and 3 adds
      // nothing, so the chain ends and the drain loop can finish.
      if (message.data1 < 3)
        midiToUi.Push(MidiMessage{0, 0x90, static_cast<uint8_t>(message.data1 + 1), 1});
    }
    std::vector<int> sent;
  } plugin;
  plugin.midiToUi.Push(MidiMessage{0, 0x90, 0, 1});
  // Calls the tick directly, without the clock. The timer has an empty callable and serves only as
  // the argument; it lives until the end of this statement.
  plugin.OnTimerTick(*Timer::Create({}, 50));
  EXPECT_EQ(plugin.sent, std::vector<int>({0, 1, 2, 3}));
  EXPECT_EQ(plugin.idleTicks, 1);
}

TEST_F(ApiBase, ATickDrainsSysexForThePage)
{
  struct SysexPlugin : RecordingPlugin
  {
    void PushSysexMessage(const SysexMessage& sysex) override
    {
      // Copies the bytes, so the check after the tick does not depend on how long the message's
      // data pointer stays valid.
      seen.emplace_back(sysex.data, sysex.data + sysex.size);
    }
    std::vector<std::vector<uint8_t>> seen;
  } plugin;
  QueuedSysex sysex;
  sysex.size = 3;
  sysex.data[0] = 0xF0;
  sysex.data[1] = 0x7E;
  sysex.data[2] = 0xF7;
  plugin.sysexToUi.Push(sysex);
  plugin.OnTimerTick(*Timer::Create({}, 50));
  ASSERT_EQ(plugin.seen.size(), 1u);
  EXPECT_EQ(plugin.seen[0], std::vector<uint8_t>({0xF0, 0x7E, 0xF7}));
}

TEST_F(ApiBase, FailedSystemTimerNeverFires)
{
  // Must precede StartIdleTimer, since the failure is meant to hit the creation of the timer. The
  // plug-in has to survive that and simply stay without ticks.
  sim.timers.SetFailing(true);
  RecordingPlugin plugin;
  plugin.StartIdleTimer();
  sim.Advance(500);
  EXPECT_EQ(plugin.idleTicks, 0);
}

// The callable runs with the registry lock held; creating and stopping
// timers from inside it must not dead-lock.
TEST_F(ApiBase, TimerCallablesMayCreateAndStopTimers)
{
  std::unique_ptr<Timer> inner;
  int innerTicks = 0;
  int outerTicks = 0;
  std::unique_ptr<Timer> outer = Timer::Create(
      [&](Timer& self) {
        ++outerTicks;
        if (!inner)
          inner = Timer::Create([&](Timer&) { ++innerTicks; }, 10);
        else
          self.StopTimer();
      },
      100);
  sim.Advance(100); // outer creates inner
  sim.Advance(100); // inner ticks 10 times, outer stops itself
  sim.Advance(100);
  EXPECT_EQ(outerTicks, 2);
  // Inner starts at 100 ms and ticks at 110 to 200, then at 210 to 300: 10 + 10. Outer fires at
  // 100 and 200 and stops itself on the second call, so the last advance adds nothing to its
  // count.
  EXPECT_EQ(innerTicks, 20);
  inner->StopTimer();
  // Both Timer objects still exist here; stopping a timer is enough to take it out of the
  // registry.
  EXPECT_TRUE(timerRegistry().timers.empty());
}

TEST_F(ApiBase, UiQueuesTowardTheProcessor)
{
  RecordingPlugin plugin;
  for (int i = 0; i < 40; ++i)
    plugin.ForwardUiMidi(MidiMessage{0, 0xB0, 7, static_cast<uint8_t>(i)});
  // 40 messages were offered and the ring keeps 32; the surplus is dropped without an error.
  EXPECT_EQ(plugin.midiFromUi.Count(), 32u);

  std::vector<uint8_t> big(600, 0x55);
  plugin.ForwardUiSysex(SysexMessage{4, static_cast<int32_t>(big.size()), big.data()});
  plugin.QueueSysexForProcessor(SysexMessage{0, 10, nullptr}); // no data: zeros
  for (int i = 0; i < 5; ++i)
    plugin.QueueSysexForProcessor(SysexMessage{0, 1, big.data()});
  // Seven messages were offered, one long, one without data and five short; the queue holds four.
  // Those popped below are the two oldest, so the later ones were refused.
  EXPECT_EQ(plugin.sysexFromUi.Count(), 4u);
  QueuedSysex out;
  ASSERT_TRUE(plugin.sysexFromUi.Pop(out));
  EXPECT_EQ(out.sampleOffset, 4);
  EXPECT_EQ(out.size, 512); // a longer message is cut at 512 bytes
  EXPECT_EQ(out.data[511], 0x55);
  ASSERT_TRUE(plugin.sysexFromUi.Pop(out));
  EXPECT_EQ(out.size, 10);
  // The slot is filled with zeros when the data pointer is null, while the stated size of 10 is
  // kept.
  EXPECT_EQ(out.data[0], 0);

  plugin.ForwardUiTaggedMessage(105, 3, 2, "ab");
  ASSERT_EQ(plugin.tagged.size(), 1u);
  EXPECT_EQ(plugin.tagged[0].ctrlTag, 3);
}

TEST_F(ApiBase, HostFacingParameterOperations)
{
  RecordingPlugin plugin(TestConfig(2));
  plugin.GetParam(0)->Init(ParamKind::Double, "a", 0, 4, 1, 0);
  plugin.GetParam(0)->SetValue(1.0);
  plugin.PublishAllParamsToHost();
  // What goes to the host is normalised: 1.0 in the range 0 to 4 is sent as 0.25.
  const std::vector<std::string> sent{"send 0 0.250000", "send 1 0.000000"};
  EXPECT_EQ(plugin.events, sent);

  plugin.SetParamFromApi(0, 0.5, true);
  plugin.SetParamFromApi(1, 0.75, false);
  ParamChange change;
  ASSERT_TRUE(plugin.paramChangesFromApi.Pop(change));
  EXPECT_EQ(change.paramIdx, 0);
  // The flag marks the input as normalised, and the queue carries real values: 0.5 of the range 0
  // to 4 is stored as 2.0. The second call passes a real value, which is queued as it is.
  EXPECT_DOUBLE_EQ(change.value, 2.0);
  ASSERT_TRUE(plugin.paramChangesFromApi.Pop(change));
  EXPECT_DOUBLE_EQ(change.value, 0.75);

  const double same[] = {9.0, 1.0, 0.0};
  const double other[] = {9.0, 1.001, 0.0};
  // The comparison starts at index 1, so the leading 9.0 is skipped and the parameters are held
  // against 1.0 and 0.0. A difference of 0.001 already counts as a change.
  EXPECT_TRUE(plugin.CompareParamState(same, 1));
  EXPECT_FALSE(plugin.CompareParamState(other, 1));

  int32_t r = 5, g = 5, b = 5;
  plugin.GetTrackColour(r, g, b);
  // Without information from a host, the colour is reset to zero but the name is left as the
  // caller had it.
  EXPECT_EQ(r + g + b, 0);
  std::string name = "keep";
  plugin.GetTrackName(name);
  EXPECT_EQ(name, "keep");
}
