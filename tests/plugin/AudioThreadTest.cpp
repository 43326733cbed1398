// The audio thread's share of the plug-in takes no lock and allocates
// nothing, while the UI thread publishes songs, settings and previews.
// Heap use is counted by replacing the global allocation functions in this
// test program; only the thread that sets `thisThread` is counted.

#include "CoreFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define LN_COUNT_ALLOCATIONS 0 // the sanitizer owns the allocation functions
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define LN_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef LN_COUNT_ALLOCATIONS
#define LN_COUNT_ALLOCATIONS 1
#endif

#if !LN_COUNT_ALLOCATIONS
#define LN_KEEP_SYSTEM_ALLOCATOR
#endif
#include "support/AllocationCounter.h"

#if LN_COUNT_ALLOCATIONS
namespace
{
// A free counts as much as an allocation.
long Counted()
{
  return allocationcounter::allocations.load() + allocationcounter::frees.load();
}
} // namespace
#endif

using coretest::CoreFixture;
using coretest::Msg;

namespace
{
// A song of `notes` notes, a beat apart, each held half a beat.
std::vector<uint8_t> SongOf(int notes, int key)
{
  std::vector<SongImageEvent> events;
  for (int i = 0; i < notes; ++i)
  {
    events.push_back({double(i), 0x90, uint8_t((key + i) & 0x7F), 100});
    events.push_back({i + 0.5, 0x80, uint8_t((key + i) & 0x7F), 0});
    if (i % 4 == 0)
      events.push_back({double(i), 0xB0, 64, uint8_t(i % 8 ? 0 : 127)});
  }
  return MakeSongImage(double(notes), events);
}

class AudioThread : public ::testing::Test, public CoreFixture
{
protected:
  void SetUp() override
  {
    allocationcounter::Reset();
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample64, 16384, 48000.0};
    ASSERT_EQ(plugin->setupProcessing(setup), Steinberg::kResultOk);
    OpenEditorWithReadyPage();
  }

  // One block as the binding runs it: host MIDI, the page's MIDI, the render;
  // then the queued output goes to the host.
  void AudioBlock(int block)
  {
    const double beat = (block % 500) * 0.1 - 1.0; // moving, jumping back, before beat 0
    plugin->SetHostTransport((block % 97 == 0) ? beat + 3.0 : beat, (block % 300) < 250, 100.0 + block % 40);
    plugin->HandleMidiInput(Msg(0, 0x90, block & 0x7F, 64));
    plugin->HandleMidiInput(Msg(1, 0xB0, 1, block & 0x7F));
    plugin->HandlePageMidi();
    double* outputs[2] = {left.data(), right.data()};
    plugin->RenderBlock(nullptr, outputs, int32_t(left.size()));
    plugin->ClearQueuedMidi();
  }

  // What the UI thread does between blocks; a host without a run loop
  // never ticks.
  void UiStep(int step, bool idleTick = true)
  {
    switch (step % 7)
    {
    case 0: plugin->Send(110, SongOf(1 + step % 16, step)); break;
    case 1:
      plugin->Send(112, std::string(step % 2 ? R"({"sync":false,"boucle":true})" : R"({"sync":true,"boucle":false})"));
      break;
    case 2: plugin->Send(114, std::string(R"({"temps":2.5,"bpm":140})")); break;
    case 3: plugin->Send(115, std::string()); break;
    case 4: plugin->ForwardUiMidi(Msg(0, 0x90, step & 0x7F, 90)); break;
    case 5: plugin->Send(110, SongOf(1, step)); break;
    default: break;
    }
    if (idleTick)
      plugin->IdleTick();
    scripts.clear();
  }

  std::vector<double> left = std::vector<double>(512), right = std::vector<double>(512);
};
} // namespace

TEST_F(AudioThread, RenderingAllocatesNothing)
{
#if LN_COUNT_ALLOCATIONS
  // The counter must see allocations where they happen.
  allocationcounter::thisThread = true;
  UiStep(0);
  allocationcounter::thisThread = false;
  if (Counted() == 0)
    GTEST_SKIP() << "a tool (valgrind?) has replaced the allocation functions";
  allocationcounter::Reset();
#endif
  for (int i = 0; i < 3000; ++i)
  {
    UiStep(i);
    allocationcounter::thisThread = true;
    AudioBlock(i);
    allocationcounter::thisThread = false;
  }
#if LN_COUNT_ALLOCATIONS
  EXPECT_EQ(Counted(), 0);
#endif
}

TEST_F(AudioThread, SongChangesWithoutIdleTicksAllocateNothing)
{
  // Replaced songs are freed by the UI thread's next publication, never by
  // the audio thread (that each change is heard at the next block is the
  // player's own test).
  for (int i = 0; i < 3000; ++i)
  {
    UiStep(i, false);
    allocationcounter::thisThread = true;
    AudioBlock(i);
    allocationcounter::thisThread = false;
  }
#if LN_COUNT_ALLOCATIONS
  EXPECT_EQ(Counted(), 0);
#endif
}

// A hostile song of many notes at one beat, looping every 1e-300 beats,
// previewed and played by the host: what it sends is bounded by the output
// queue, which never grows on the audio thread.
TEST_F(AudioThread, AHostileSongAllocatesNothing)
{
  std::vector<SongImageEvent> events;
  for (int i = 0; i < 50000; ++i)
    events.push_back({0.0, uint8_t(0x90 | (i % 16)), uint8_t(i % 128), 100});
  plugin->Send(112, std::string(R"({"sync":true,"boucle":true})"));
  plugin->Send(110, MakeSongImage(1e-300, events));
  for (int i = 0; i < 20; ++i)
  {
    if (i % 10 == 0)
      plugin->Send(114, std::string("{}"));
    plugin->SetHostTransport(0.0, i >= 10, 120.0);
    allocationcounter::thisThread = true;
    double* outputs[2] = {left.data(), right.data()};
    plugin->RenderBlock(nullptr, outputs, int32_t(left.size()));
    allocationcounter::thisThread = false;
    plugin->ClearQueuedMidi();
  }
#if LN_COUNT_ALLOCATIONS
  EXPECT_EQ(Counted(), 0);
#endif
}

TEST(AudioThreadSongs, IdleTickFreesTheRetiredSong)
{
#if LN_COUNT_ALLOCATIONS
  coretest::CoreFixture core; // no browser yet: the tick frees songs all the same
  core.plugin->Send(110, MakeSongImage(4.0, {{0.0, 0x90, 60, 100}}));
  core.plugin->Block(1, 0.0, false);
  core.plugin->Send(110, MakeSongImage(4.0, {{0.0, 0x90, 62, 100}}));
  core.plugin->Block(1, 0.0, false); // the first song is retired

  allocationcounter::Reset();
  allocationcounter::thisThread = true;
  core.plugin->IdleTick();
  allocationcounter::thisThread = false;
  EXPECT_GT(Counted(), 0) << "the retired song was not freed";

  allocationcounter::Reset();
  allocationcounter::thisThread = true;
  core.plugin->IdleTick();
  allocationcounter::thisThread = false;
  EXPECT_EQ(Counted(), 0); // nothing else to free
#else
  GTEST_SKIP() << "the sanitizer owns the allocation functions";
#endif
}

// Run under ThreadSanitizer (LN_SANITIZE=thread): no race and no leak while
// the UI thread publishes thousands of songs and settings during rendering.
TEST_F(AudioThread, ConcurrentPublishingAndRendering)
{
  std::atomic<bool> done{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    allocationcounter::thisThread = true;
    for (int i = 0; !done.load(std::memory_order_acquire) || i < 100; ++i)
    {
      AudioBlock(i);
      blocks.fetch_add(1, std::memory_order_relaxed);
    }
    allocationcounter::thisThread = false;
  });
  for (int i = 0; i < 5000; ++i)
    UiStep(i, i % 1000 < 500); // half of the time as in a host without a run loop
  done = true;
  audio.join();
  plugin->IdleTick();
  EXPECT_GE(blocks.load(), 100); // the audio thread runs at least 100 blocks, more while the UI publishes
#if LN_COUNT_ALLOCATIONS
  EXPECT_EQ(Counted(), 0);
#endif
}
