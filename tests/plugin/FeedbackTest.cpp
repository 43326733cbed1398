#include "CoreFixture.h"
#include "fixtures/CommaLocale.h"

#include <gtest/gtest.h>

using coretest::CoreFixture;
using coretest::Msg;

namespace
{
class Feedback : public ::testing::Test, public CoreFixture
{
protected:
  void SetUp() override
  {
    plugin->browserCreated = true;
    plugin->pageReady = true;
  }

  std::vector<std::string> Tick()
  {
    plugin->IdleTick();
    return TakeScripts();
  }

  // Ticks until the next position report; the number of ticks taken.
  int TicksToNextReport(int limit = 100)
  {
    for (int n = 1; n <= limit; ++n)
      if (!Tick().empty())
        return n;
    return -1;
  }

  static std::string Position(const char* beat, int playing, const char* tempo)
  {
    return std::string("if(typeof lnVstPosition==='function'){lnVstPosition(") + beat + "," + std::to_string(playing) +
           "," + tempo + ");}";
  }
};
} // namespace

TEST_F(Feedback, HostMidiGoesThroughAndToThePage)
{
  struct Case
  {
    MidiMessage message;
    const char* page; // nullptr: not reported
  } cases[] = {{Msg(5, 0x90, 60, 100), "SMMFD(144,60,100);"},
               {Msg(0, 0x80, 60, 0), "SMMFD(128,60,0);"},
               {Msg(0, 0xB0, 1, 64), "SMMFD(176,1,64);"},
               {Msg(0, 0xE0, 0, 64), "SMMFD(224,0,64);"},
               {Msg(0, 0xC0, 5, 0), nullptr},
               {Msg(0, 0xA0, 60, 10), nullptr},
               {Msg(0, 0xD0, 60, 0), nullptr},
               {Msg(0, 0xF8, 0, 0), nullptr}};
  for (const auto& c : cases)
  {
    plugin->HandleMidiInput(c.message);
    EXPECT_EQ(plugin->TakeMidi(), std::vector{c.message});
    const auto sent = Tick();
    if (c.page)
      EXPECT_EQ(sent, std::vector<std::string>{c.page});
    else
      EXPECT_TRUE(sent.empty()) << int(c.message.status);
  }
}

TEST_F(Feedback, ThePagesOwnNotesAreNotEchoed)
{
  plugin->ForwardUiMidi(Msg(0, 0x91, 64, 90));
  MidiMessage queued;
  ASSERT_TRUE(plugin->midiFromUi.Pop(queued)); // on its way to the processor
  plugin->HandleMidiInput(queued);
  EXPECT_EQ(plugin->TakeMidi(), std::vector{Msg(0, 0x91, 64, 90)});
  EXPECT_TRUE(Tick().empty());
  EXPECT_TRUE(plugin->uiNoteEcho.Empty());

  // A host note with the same status and key that arrives first is taken for
  // the echo; the page's own note is then reported.
  plugin->ForwardUiMidi(Msg(0, 0x90, 60, 90));
  plugin->HandleMidiInput(Msg(3, 0x90, 60, 100));
  plugin->HandleMidiInput(Msg(0, 0x90, 60, 90));
  EXPECT_EQ(Tick(), std::vector<std::string>{"SMMFD(144,60,90);"});

  // Another key does not match the oldest page note.
  plugin->ForwardUiMidi(Msg(0, 0x90, 60, 90));
  plugin->HandleMidiInput(Msg(0, 0x90, 61, 90));
  EXPECT_EQ(Tick(), std::vector<std::string>{"SMMFD(144,61,90);"});
  plugin->HandleMidiInput(Msg(0, 0x90, 60, 90));
  EXPECT_TRUE(Tick().empty());

  // Controllers from the page are not recorded for echo suppression.
  plugin->ForwardUiMidi(Msg(0, 0xB0, 7, 1));
  EXPECT_TRUE(plugin->uiNoteEcho.Empty());
}

TEST_F(Feedback, EchoRingHolds256AndOnlyNotesThatTravel)
{
  // A host note that does not match leaves the oldest page note in the ring.
  for (int i = 0; i < 300; ++i)
    plugin->uiNoteEcho.Push(Msg(0, 0x90, i & 0x7F, 1));
  plugin->HandleMidiInput(Msg(0, 0x90, 127, 1));
  EXPECT_EQ(plugin->uiNoteEcho.Count(), 256u);
  MidiMessage drain;
  while (plugin->uiNoteEcho.Pop(drain))
  {
  }
  Tick();

  // While processing stands still, midiFromUi takes 32 notes and drops the
  // rest; the dropped ones are not waited for, so echoes still match later.
  for (int i = 0; i < 40; ++i)
    plugin->ForwardUiMidi(Msg(0, 0x90, i, 90));
  EXPECT_EQ(plugin->uiNoteEcho.Count(), 32u);
  MidiMessage queued;
  while (plugin->midiFromUi.Pop(queued))
    plugin->HandleMidiInput(queued);
  plugin->ForwardUiMidi(Msg(0, 0x80, 5, 0));
  ASSERT_TRUE(plugin->midiFromUi.Pop(queued));
  plugin->HandleMidiInput(queued);
  EXPECT_TRUE(Tick().empty());
  EXPECT_TRUE(plugin->uiNoteEcho.Empty());
}

TEST_F(Feedback, MidiReachesThePageInBatchesOf64)
{
  for (int i = 0; i < 100; ++i)
    plugin->HandleMidiInput(Msg(0, 0x90, i, 1));
  std::string first, second;
  for (int i = 0; i < 64; ++i)
    first += "SMMFD(144," + std::to_string(i) + ",1);";
  for (int i = 64; i < 100; ++i)
    second += "SMMFD(144," + std::to_string(i) + ",1);";
  EXPECT_EQ(Tick(), std::vector{first});
  EXPECT_EQ(Tick(), std::vector{second});
  EXPECT_TRUE(Tick().empty());
}

TEST_F(Feedback, NothingForAPageThatIsNotReady)
{
  plugin->pageReady = false;
  plugin->editorOpen = true;
  plugin->HandleMidiInput(Msg(0, 0x90, 60, 100));
  plugin->hostPlaying = true;
  EXPECT_TRUE(Tick().empty());
  EXPECT_TRUE(plugin->incomingMidi.Empty()); // discarded, not kept

  // Without a browser nothing drains; the ring fills and drops.
  plugin->browserCreated = false;
  for (int i = 0; i < 600; ++i)
    plugin->HandleMidiInput(Msg(0, 0x90, 60, 100));
  EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(plugin->incomingMidi.Count(), 512u);
}

TEST_F(Feedback, PositionReportRates)
{
  plugin->editorOpen = true;
  plugin->hostBeat = 4.0;
  plugin->hostTempo = 90.0;
  EXPECT_EQ(Tick(), std::vector{Position("4.000000", 0, "90.0000")}); // first tick after opening
  // Standing still: every 21st tick.
  EXPECT_EQ(TicksToNextReport(), 21);
  EXPECT_EQ(TicksToNextReport(), 21);
  // A tempo change goes out on the next tick; a tiny beat change waits.
  plugin->hostTempo = 90.5;
  EXPECT_EQ(TicksToNextReport(), 1);
  plugin->hostBeat = 4.0 + 1e-7;
  EXPECT_EQ(TicksToNextReport(), 21);
  plugin->hostBeat = 5.0;
  EXPECT_EQ(TicksToNextReport(), 1);
  // Playing: every tick, and the stop once more.
  plugin->hostPlaying = true;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Tick(), std::vector{Position("5.000000", 1, "90.5000")});
  plugin->hostPlaying = false;
  EXPECT_EQ(Tick(), std::vector{Position("5.000000", 0, "90.5000")});
  EXPECT_TRUE(Tick().empty());

  // Closing the editor stops the reports.
  plugin->editorOpen = false;
  plugin->hostPlaying = true;
  EXPECT_EQ(TicksToNextReport(30), -1);
}

TEST_F(Feedback, ThePositionKeepsItsPointUnderACommaLocale)
{
  fixtures::CommaLocale locale;
  ASSERT_TRUE(locale.InEffect());
  plugin->editorOpen = true;
  plugin->hostBeat = 12.5;
  plugin->hostTempo = 97.25;
  EXPECT_EQ(Tick(), std::vector{Position("12.500000", 0, "97.2500")});
}

TEST_F(Feedback, RestoredStateReachesAReadyPageOnTheNextTick)
{
  plugin->editorOpen = false; // the browser lives on with the editor closed
  StateChunk chunk;
  plugin->WriteState(chunk);
  plugin->ReadState(chunk, 0);
  const auto sent = Tick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("if(typeof lnVstEtat==='function'){lnVstEtat('", 0), 0u);
  EXPECT_TRUE(Tick().empty());

  // Before the page is ready the state waits for tag 113.
  plugin->pageReady = false;
  plugin->ReadState(chunk, 0);
  EXPECT_TRUE(Tick().empty());
  plugin->Send(113, std::vector<uint8_t>{});
  EXPECT_EQ(TakeScripts().size(), 1u);
  EXPECT_TRUE(Tick().empty());
}

TEST_F(Feedback, IdleTickFreesTheRetiredSong)
{
  plugin->browserCreated = false; // also before the browser exists
  plugin->retiredSongs.Push(new Song);
  plugin->IdleTick();
  EXPECT_TRUE(plugin->retiredSongs.Empty());
}
