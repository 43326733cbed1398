#include "CoreFixture.h"
#include "fixtures/CommaLocale.h"

#include <gtest/gtest.h>

using coretest::CoreFixture;
using coretest::Msg;
using coretest::Position;

namespace
{
class Feedback : public ::testing::Test, public CoreFixture
{
protected:
  // A ready page in a browser that lives on with the editor closed: no
  // position reports, only the page's own feedback.
  void SetUp() override
  {
    OpenEditorWithReadyPage();
    plugin->DetachEditor();
  }

  void OpenEditor()
  {
    plugin->AttachEditor(coretest::MakeHostFrame(sim, 1450, 750));
    TakeScripts();
  }

  // A host block that reports this transport (the page's position source).
  void HostAt(double beat, double tempo, bool playing = false) { plugin->Block(1, beat, playing, tempo); }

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
  ASSERT_TRUE(plugin->TakeUiMidi(queued)); // on its way to the processor
  plugin->HandleMidiInput(queued);
  EXPECT_EQ(plugin->TakeMidi(), std::vector{Msg(0, 0x91, 64, 90)});
  EXPECT_TRUE(Tick().empty());
  // Recognised once only: the same note again is the host's.
  plugin->HandleMidiInput(Msg(0, 0x91, 64, 90));
  EXPECT_EQ(Tick(), std::vector<std::string>{"SMMFD(145,64,90);"});
  plugin->TakeMidi();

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

  // Controllers from the page are not recorded for echo suppression: they
  // come back to the page, and a later page note is still recognised.
  plugin->HandlePageMidi(); // what is still on its way
  Tick();
  plugin->ForwardUiMidi(Msg(0, 0xB0, 7, 1));
  plugin->ForwardUiMidi(Msg(0, 0x90, 62, 1));
  plugin->HandlePageMidi();
  EXPECT_EQ(Tick(), std::vector<std::string>{"SMMFD(176,7,1);"});
}

// A hostile page's MIDI outside MIDI's ranges is refused before it becomes
// an event, whichever way it comes: as a page message or handed on directly.
TEST_F(Feedback, PageMidiOutsideItsRangesIsRefused)
{
  plugin->OnPageMessage(R"({"msg":"SMMFUI","statusByte":144,"dataByte1":200,"dataByte2":255})");
  plugin->OnPageMessage(R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":128})");
  plugin->ForwardUiMidi(Msg(0, 0x90, 200, 100));
  plugin->ForwardUiMidi(Msg(0, 0x40, 60, 100));
  MidiMessage queued;
  EXPECT_FALSE(plugin->TakeUiMidi(queued));
  plugin->OnPageMessage(R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":127})");
  ASSERT_TRUE(plugin->TakeUiMidi(queued));
  EXPECT_EQ(queued, Msg(0, 0x90, 60, 127));
}

TEST_F(Feedback, EchoRingHolds256AndOnlyNotesThatTravel)
{
  // 300 page notes travel while the host holds their echoes back: the ring
  // records the first 256. A host note that does not match leaves the
  // oldest page note in the ring.
  MidiMessage travelling;
  std::vector<MidiMessage> echoes;
  for (int i = 0; i < 300; ++i)
  {
    plugin->ForwardUiMidi(Msg(0, 0x90, i & 0x7F, 1));
    ASSERT_TRUE(plugin->TakeUiMidi(travelling));
    echoes.push_back(travelling);
  }
  plugin->HandleMidiInput(Msg(0, 0x90, 127, 2));
  EXPECT_EQ(Tick(), std::vector<std::string>{"SMMFD(144,127,2);"});
  for (int i = 0; i < 256; ++i)
    plugin->HandleMidiInput(echoes[size_t(i)]);
  EXPECT_TRUE(Tick().empty());
  plugin->HandleMidiInput(echoes[256]); // not recorded: the page hears it
  EXPECT_EQ(Tick(), std::vector<std::string>{"SMMFD(144,0,1);"});
  plugin->TakeMidi();

  // While processing stands still, the queue takes 32 notes and drops the
  // rest; the dropped ones are not waited for, so echoes still match later.
  for (int i = 0; i < 40; ++i)
    plugin->ForwardUiMidi(Msg(0, 0x90, i, 90));
  plugin->HandlePageMidi();
  plugin->ForwardUiMidi(Msg(0, 0x80, 5, 0));
  plugin->HandlePageMidi();
  EXPECT_TRUE(Tick().empty());
  // Nothing is left waiting: a dropped note played by the host reaches the page.
  plugin->HandleMidiInput(Msg(0, 0x90, 35, 90));
  EXPECT_EQ(Tick(), std::vector<std::string>{"SMMFD(144,35,90);"});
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
  plugin->OnBrowserReady(); // the connection page again: the web app has to announce itself anew
  OpenEditor();
  plugin->HandleMidiInput(Msg(0, 0x90, 60, 100));
  HostAt(1.0, 120.0, true);
  EXPECT_TRUE(Tick().empty());
  plugin->Send(113, std::vector<uint8_t>{});
  TakeScripts();
  plugin->Block(1, 1.0, false);
  EXPECT_EQ(Tick(), std::vector{Position("1.000000", 0, "120.0000")}); // discarded, not kept

  // Without a browser nothing drains; the ring fills and drops.
  CoreFixture fresh;
  for (int i = 0; i < 600; ++i)
    fresh.plugin->HandleMidiInput(Msg(0, 0x90, 60, 100));
  fresh.plugin->IdleTick();
  EXPECT_TRUE(fresh.TakeScripts().empty());
  fresh.OpenEditorWithReadyPage();
  size_t reported = 0;
  for (int tick = 0; tick < 20; ++tick)
  {
    fresh.plugin->IdleTick();
    for (const std::string& script : fresh.TakeScripts())
      for (size_t at = script.find("SMMFD("); at != std::string::npos; at = script.find("SMMFD(", at + 1))
        ++reported;
  }
  EXPECT_EQ(reported, 512u);
}

TEST_F(Feedback, PositionReportRates)
{
  HostAt(4.0, 90.0);
  OpenEditor();
  EXPECT_EQ(Tick(), std::vector{Position("4.000000", 0, "90.0000")}); // first tick after opening
  // Standing still: every 21st tick.
  EXPECT_EQ(TicksToNextReport(), 21);
  EXPECT_EQ(TicksToNextReport(), 21);
  // A tempo change goes out on the next tick; a tiny beat change waits.
  HostAt(4.0, 90.5);
  EXPECT_EQ(TicksToNextReport(), 1);
  HostAt(4.0 + 1e-7, 90.5);
  EXPECT_EQ(TicksToNextReport(), 21);
  HostAt(5.0, 90.5);
  EXPECT_EQ(TicksToNextReport(), 1);
  // Playing: every tick, and the stop once more.
  HostAt(5.0, 90.5, true);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Tick(), std::vector{Position("5.000000", 1, "90.5000")});
  HostAt(5.0, 90.5);
  EXPECT_EQ(Tick(), std::vector{Position("5.000000", 0, "90.5000")});
  EXPECT_TRUE(Tick().empty());

  // Closing the editor stops the reports.
  plugin->DetachEditor();
  HostAt(5.0, 90.5, true);
  EXPECT_EQ(TicksToNextReport(30), -1);
}

TEST_F(Feedback, ThePositionKeepsItsPointUnderACommaLocale)
{
  fixtures::CommaLocale locale;
  ASSERT_TRUE(locale.InEffect());
  HostAt(12.5, 97.25);
  OpenEditor();
  EXPECT_EQ(Tick(), std::vector{Position("12.500000", 0, "97.2500")});
}

TEST_F(Feedback, RestoredStateReachesAReadyPageOnTheNextTick)
{
  StateChunk chunk; // the browser lives on with the editor closed
  plugin->WriteState(chunk);
  plugin->ReadState(chunk, 0);
  const auto sent = Tick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("if(typeof lnVstEtat==='function'){lnVstEtat('", 0), 0u);
  EXPECT_TRUE(Tick().empty());

  // Before the page is ready the state waits for tag 113.
  plugin->OnBrowserReady(); // the connection page again
  TakeScripts();
  plugin->ReadState(chunk, 0);
  EXPECT_TRUE(Tick().empty());
  plugin->Send(113, std::vector<uint8_t>{});
  EXPECT_EQ(TakeScripts().size(), 1u);
  EXPECT_TRUE(Tick().empty());
}
