/*
 * Drives an editor delegate from both ends and pins the exact text that crosses between plug-in
 * and page. On the way out, the Push calls become script strings that RecordingPlugin collects in
 * scripts; on the way in, messages enter through OnPageMessage and surface as events, tagged
 * messages, keys or queued MIDI. webapp::ReadSamfd parses an SAMFD script again, so payloads are
 * checked after a trip through base64. Parameter values cross as normalised 0 to 1, while GetValue
 * gives the plain value. Other tests cover the parameter description, window keys and sizes, and
 * the base delegate's own behaviour.
 */
#include "FrameworkDoubles.h"
#include "bridge/ParamDescription.h"
#include "fixtures/CommaLocale.h"
#include "fixtures/WebAppContract.h"
#include "platform/sim/Simulation.h"

#include <gtest/gtest.h>

namespace
{
class EditorBridge : public ::testing::Test
{
protected:
  // GoogleTest builds a new fixture for each test, so windows and passed keys recorded here do not
  // carry over to the next one.
  platform::sim::Simulation sim;
};

// Turns the literals into std::string so that a comparison with the recorded scripts is by content
// and a mismatch prints both lists.
std::vector<std::string> Scripts(std::initializer_list<const char*> texts)
{
  return std::vector<std::string>(texts.begin(), texts.end());
}
} // namespace

TEST_F(EditorBridge, ScriptTextsAreByteExact)
{
  RecordingPlugin plugin(TestConfig(1));
  plugin.GetParam(0)->Init(ParamKind::Double, "gain", 0, 10, 0.01, 0);
  const uint8_t payload[] = {0, 1, 2};
  plugin.PushParamValue(0, 0.5, true);
  plugin.PushParamValue(0, 2.5, false); // converted to normalised first
  plugin.PushParamValue(1, 0.5, true);  // no such parameter: nothing
  // SAMFD and SCMFD count differently: three bytes encode to the four characters AAEC, and SAMFD
  // sends 4 + 1 = 5 where SCMFD sends the raw size 3. An empty SAMFD payload sends 0, not 1.
  plugin.PushTaggedMessage(110, 3, payload);
  plugin.PushTaggedMessage(113, 0, nullptr);
  plugin.PushControlMessage(7, 110, 3, payload);
  plugin.PushControlValue(-3, 0.125);
  plugin.PushMidiMessage(MidiMessage{55, 0x90, 60, 100}); // the offset is not sent
  plugin.PushSysexMessage(SysexMessage{});                // the page has no SysEx call
  EXPECT_EQ(plugin.scripts,
            Scripts({"SPVFD(0, 0.500000)", "SPVFD(0, 0.250000)", "SAMFD(110, 5, 'AAEC')", "SAMFD(113, 0, '')",
                     "SCMFD(7, 110, 3, 'AAEC')", "SCVFD(-3, 0.125000)", "SMMFD(144, 60, 100)"}));
  const auto call = webapp::ReadSamfd(plugin.scripts[2]);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->Payload(), std::vector<uint8_t>({0, 1, 2}));
}

TEST_F(EditorBridge, NumbersKeepTheirPointUnderACommaLocale)
{
  RecordingPlugin plugin(TestConfig(1));
  plugin.GetParam(0)->Init(ParamKind::Double, "gain", -10, 10, 0.01, 0);
  // Taken before the locale changes, as the reference for the second description at the end.
  const std::string description = BuildParamDescription(plugin);
  fixtures::CommaLocale locale;
  // Without this check the test would pass on a machine where the comma locale could not be set,
  // having shown nothing.
  ASSERT_TRUE(locale.InEffect());
  plugin.PushParamValue(0, 0.5, true);
  // The value is exact in binary and has four digits before the point, so neither rounding nor a
  // grouping separator can hide in the expected text.
  plugin.PushControlValue(-3, -1234.0625);
  EXPECT_EQ(plugin.scripts, Scripts({"SPVFD(0, 0.500000)", "SCVFD(-3, -1234.062500)"}));
  EXPECT_EQ(BuildParamDescription(plugin), description);
}

TEST_F(EditorBridge, ScriptsAreCutAtMaxScriptLength)
{
  RecordingPlugin plugin;
  // The limit counts characters of the whole script: "SMMFD(144, 6" is exactly 12, and the cut
  // leaves the call unclosed.
  plugin.SetMaxScriptLength(12);
  plugin.PushMidiMessage(MidiMessage{0, 0x90, 60, 100});
  EXPECT_EQ(plugin.scripts.back(), "SMMFD(144, 6");
  // The limit has to go up again before the large push, or its script would be cut as well.
  plugin.SetMaxScriptLength(0x2000000);
  std::vector<uint8_t> big(300000, 0xAB);
  plugin.PushTaggedMessage(110, static_cast<int32_t>(big.size()), big.data());
  const auto call = webapp::ReadSamfd(plugin.scripts.back());
  ASSERT_TRUE(call);
  // 300000 bytes are 100000 groups of three, hence 400000 base64 characters without padding, plus
  // one.
  EXPECT_EQ(call->length, 400001);
  EXPECT_EQ(call->Payload(), big);
}

TEST_F(EditorBridge, ParameterDescription)
{
  RecordingPlugin none(TestConfig(0));
  EXPECT_EQ(BuildParamDescription(none), R"({"id":"params","params":[]})");

  RecordingPlugin two(TestConfig(2));
  // Parameter 1 is left without Init on purpose: its entry has an empty name, the range 0 to 1 and
  // no type key.
  two.GetParam(0)->Init(ParamKind::Double, "Gain \"dB\"", -12.5, 12.5, 0.1, 0.1234567);
  // The comparison is on text, so it also fixes the alphabetical key order, the escaped quotes,
  // whole numbers written as 1.0 and the default rounded from 0.1234567 to 0.123457.
  EXPECT_EQ(
      BuildParamDescription(two),
      R"({"id":"params","params":[)"
      R"({"default":0.123457,"display_type":0,"id":0,"max":12.5,"min":-12.5,"name":"Gain \"dB\"","rate":"control","type":"float"},)"
      R"({"default":0.0,"display_type":0,"id":1,"max":1.0,"min":0.0,"name":"","rate":"control"}]})");
}

TEST_F(EditorBridge, ParameterDescriptionSurvivesANameCutInsideAUtf8Sequence)
{
  RecordingPlugin plugin(TestConfig(1));
  // Sixteen two-byte characters, 32 bytes in all: a cut after an odd number of bytes splits one of
  // them and leaves invalid UTF-8.
  plugin.GetParam(0)->Init(ParamKind::Bool,
                           "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                           "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                           0, 1, 1, 0);
  const std::string description = BuildParamDescription(plugin);
  // Looks for the type alone, so the test does not settle what becomes of the damaged name.
  EXPECT_NE(description.find("\"type\":\"bool\""), std::string::npos);
}

TEST_F(EditorBridge, PageLoadSendsTheDescriptionThenEveryValue)
{
  RecordingPlugin none(TestConfig(0));
  none.OnPageLoaded();
  ASSERT_EQ(none.scripts.size(), 1u);
  const auto call = webapp::ReadSamfd(none.scripts[0]);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->msgTag, -1);
  EXPECT_EQ(call->Text(), R"({"id":"params","params":[]})");
  EXPECT_EQ(call->length, static_cast<int32_t>(call->base64.size()) + 1);

  RecordingPlugin two(TestConfig(2));
  two.GetParam(1)->SetValue(1.0);
  two.OnPageLoaded();
  // One description and two values; the description comes first, then the values in index order.
  ASSERT_EQ(two.scripts.size(), 3u);
  EXPECT_EQ(two.scripts[1], "SPVFD(0, 0.000000)");
  EXPECT_EQ(two.scripts[2], "SPVFD(1, 1.000000)");
}

TEST_F(EditorBridge, BrowserReadyRunsTheEditorReadyCallable)
{
  RecordingPlugin plugin;
  plugin.OnBrowserReady(); // none installed: nothing
  int runs = 0;
  plugin.SetEditorReady([&] { ++runs; });
  plugin.OnBrowserReady();
  EXPECT_EQ(runs, 1);
}

TEST_F(EditorBridge, PageMessagesReachTheirOperations)
{
  RecordingPlugin plugin(TestConfig(1));
  plugin.GetParam(0)->Init(ParamKind::Double, "p", 0, 10, 0.01, 0);

  plugin.OnPageMessage(webapp::ParamValueMessage(0, 0.25));
  plugin.OnPageMessage(webapp::ParamValueMessage(5, 0.25));   // outside the list: nothing
  plugin.OnPageMessage(webapp::ParamGestureMessage(9, true)); // outside the list: nothing
  plugin.OnPageMessage(webapp::ParamGestureMessage(9, false));
  plugin.OnPageMessage(webapp::ParamGestureMessage(0, true));
  plugin.OnPageMessage(webapp::ParamGestureMessage(0, false));
  EXPECT_DOUBLE_EQ(plugin.GetParam(0)->GetValue(), 2.5);
  // The whole list is compared, so it also shows that indices 5 and 9 left no event. 0.25 on the
  // range 0 to 10 gives the plain value 2.5, while the send event keeps 0.250000.
  const std::vector<std::string> events{"send 0 0.250000", "change 0 UI", "reflect 0 UI", "begin 0", "end 0"};
  EXPECT_EQ(plugin.events, events);

  plugin.OnPageMessage(webapp::TaggedMessage(110, std::vector<uint8_t>{0, 1, 2}));
  plugin.OnPageMessage(webapp::TaggedMessage(113));
  ASSERT_EQ(plugin.tagged.size(), 2u);
  EXPECT_EQ(plugin.tagged[0].msgTag, 110);
  // The page gave no control tag, which arrives as -1.
  EXPECT_EQ(plugin.tagged[0].ctrlTag, -1);
  EXPECT_EQ(plugin.tagged[0].data, std::vector<uint8_t>({0, 1, 2}));
  EXPECT_EQ(plugin.tagged[1].msgTag, 113);
  EXPECT_TRUE(plugin.tagged[1].data.empty());

  plugin.OnPageMessage(webapp::MidiMessageFromPage(144, 60, 100));
  MidiMessage queued;
  // MIDI from the page waits in a queue until it is taken, and carries sample offset 0.
  ASSERT_TRUE(plugin.TakeUiMidi(queued));
  EXPECT_EQ(queued.status, 144);
  EXPECT_EQ(queued.data1, 60);
  EXPECT_EQ(queued.data2, 100);
  EXPECT_EQ(queued.sampleOffset, 0);

  plugin.OnPageMessage(webapp::KeyMessage(97, "1", false));
  plugin.OnPageMessage(webapp::KeyMessage(97, "1", true));
  ASSERT_EQ(plugin.keys.size(), 2u);
  // 97 goes in with the text "1", and 49, the character code of '1', comes out.
  EXPECT_EQ(plugin.keys[0].key.virtualKey, 49);
  EXPECT_FALSE(plugin.keys[0].isUp);
  EXPECT_TRUE(plugin.keys[1].isUp);

  // Malformed messages change nothing and never throw.
  for (const char* text : {"{", "[]", "{\"msg\":\"SPVFUI\",\"paramIdx\":0,\"value\":true}", "\xFF\xFE"})
    plugin.OnPageMessage(text);
  // Had the boolean true been read as the number 1, the parameter would now stand at 10.
  EXPECT_DOUBLE_EQ(plugin.GetParam(0)->GetValue(), 2.5);
  EXPECT_EQ(plugin.tagged.size(), 2u);
}

// The largest message the browser lets through (a song at its limit in
// base64) is still handled; longer ones never reach the plug-in.
TEST_F(EditorBridge, APageMessageAtTheCapIsHandled)
{
  RecordingPlugin plugin(TestConfig(1));
  std::string message = R"({"msg":"SAMFUI","msgTag":113,"ctrlTag":0})";
  // JSON allows blanks after the value, so the padding brings the message to exactly the cap and
  // keeps it valid.
  message.resize(WebView::kMaxPageMessageBytes, ' ');
  plugin.OnPageMessage(message);
  ASSERT_EQ(plugin.tagged.size(), 1u);
  EXPECT_EQ(plugin.tagged[0].msgTag, 113);
}

TEST_F(EditorBridge, SpaceKeyIsPostedToTheEditorWindow)
{
  RecordingPlugin plugin;
  const platform::WindowHandle parent = sim.windows.CreateHostWindow(800, 600);
  ASSERT_NE(parent, nullptr);

  EXPECT_EQ(plugin.AttachEditor(parent), parent); // without a browser the parent comes back
  EXPECT_EQ(plugin.ViewHandle(), parent);
  KeyPress space;
  space.virtualKey = 32;
  KeyPress letter;
  letter.virtualKey = 65;
  EXPECT_TRUE(plugin.HandleKeyDown(space));
  EXPECT_FALSE(plugin.HandleKeyDown(letter));
  EXPECT_TRUE(plugin.HandleKeyUp(letter));
  // One entry, for the space key (0x20 is 32): neither the letter's key down nor its key up is
  // passed on.
  const std::vector<platform::sim::PassedKey> passed{{parent, 0x20, true}};
  EXPECT_EQ(sim.windows.PassedKeys(), passed);
}

TEST_F(EditorBridge, HostSizeMovesTheBrowserAndAsksNoPlatformResize)
{
  struct SizedPlugin : RecordingPlugin
  {
    void SetBrowserBounds(float x, float y, float w, float h, float zoom) override { bounds = {x, y, w, h, zoom}; }
    // Refuses each request, so the tests below can tell a host's answer from a resize that never
    // asked the host.
    bool ResizeHostView(int32_t, int32_t) override
    {
      ++hostResizes;
      return false;
    }
    std::vector<float> bounds;
    int hostResizes = 0;
  } plugin;
  plugin.ApplyHostSize(800, 600);
  EXPECT_EQ(plugin.bounds, std::vector<float>({0, 0, 800, 600, 1}));
  EXPECT_EQ(plugin.hostResizes, 0);
  // The last argument decides whether the host is asked: with false the call succeeds without it,
  // with true the host's refusal is returned.
  EXPECT_TRUE(plugin.RequestEditorResize(1, 2, false));
  EXPECT_FALSE(plugin.RequestEditorResize(1, 2, true));
  EXPECT_EQ(plugin.hostResizes, 1);
}

TEST_F(EditorBridge, ConstrainEditorSize)
{
  PluginConfig config = TestConfig();
  config.minEditorWidth = 640;
  config.maxEditorWidth = 6000;
  config.minEditorHeight = 420;
  config.maxEditorHeight = 4000;
  RecordingPlugin plugin(config);
  // Input size, expected size, and whether the input was already within the limits. Each side is
  // clamped by itself, so 100 x 5000 becomes 640 x 4000; the limits are inclusive, so 640 x 4000
  // counts as inside.
  struct Case
  {
    int32_t w, h, ew, eh;
    bool inside;
  } cases[] = {{100, 5000, 640, 4000, false},
               {800, 600, 800, 600, true},
               {640, 4000, 640, 4000, true},
               {7000, 100, 6000, 420, false}};
  for (const Case& c : cases)
  {
    // Copies, because ConstrainEditorSize writes the clamped size back into its arguments.
    int32_t w = c.w, h = c.h;
    EXPECT_EQ(plugin.ConstrainEditorSize(w, h), c.inside);
    EXPECT_EQ(w, c.ew);
    EXPECT_EQ(h, c.eh);
  }
}

TEST_F(EditorBridge, BaseDelegateBehaviour)
{
  // The plain delegate hands tagged messages back to the plug-in itself.
  struct PlainDelegate : EditorDelegate
  {
    PlainDelegate() : EditorDelegate(2) {}
    void BeginParamGesture(int32_t) override {}
    void EndParamGesture(int32_t) override {}
    bool ReceiveUiMessage(int32_t msgTag, int32_t ctrlTag, int32_t size, const void*) override
    {
      log.push_back("receive " + std::to_string(msgTag) + " " + std::to_string(ctrlTag) + " " + std::to_string(size));
      return true;
    }
    void ReflectParamChange(int32_t idx, ParamSource source) override
    {
      log.push_back("reflect " + std::to_string(idx) + " " + ParamSourceText(source));
    }
    void OnUiMidi(const MidiMessage& m) override { log.push_back("midi " + std::to_string(m.status)); }
    std::vector<std::string> log;
  } delegate;
  EXPECT_EQ(delegate.AttachEditor(nullptr), nullptr);
  delegate.PushTaggedMessage(110, 3, "abc");
  delegate.PushControlMessage(4, 111, 0, nullptr);
  delegate.PushMidiMessage(MidiMessage{0, 0x80, 1, 2});
  delegate.SetParamFromPage(1, 1.0);
  delegate.SetParamFromPage(2, 1.0); // outside the list
  // The first two entries come from AttachEditor, which reflects both parameters even for a null
  // parent. A tagged message arrives with control tag -1; PushControlMessage takes the control tag
  // first, but the log shows the message tag first.
  const std::vector<std::string> expected{"reflect 0 Editor Delegate",
                                          "reflect 1 Editor Delegate",
                                          "receive 110 -1 3",
                                          "receive 111 4 0",
                                          "midi 128",
                                          "reflect 1 UI"};
  EXPECT_EQ(delegate.log, expected);
  EXPECT_DOUBLE_EQ(delegate.GetParam(1)->GetValue(), 1.0);
  StateChunk chunk;
  EXPECT_TRUE(delegate.WriteEditorState(chunk));
  // The base delegate reads nothing from the chunk, so the start position 9 comes back unchanged.
  EXPECT_EQ(delegate.ReadEditorState(chunk, 9), 9);
}
