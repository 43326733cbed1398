// The state stream and the editor view through the VST3 interfaces.

#include "Vst3TestSupport.h"

#include "plugin/LyranexusVST.h"
#include "vst3/Vst3PluginView.h"

#include "pluginterfaces/base/keycodes.h"
#include "public.sdk/source/common/memorystream.h"

#include <random>

using namespace vst3test;
using namespace Steinberg;

namespace
{

// Returns the plug-in's own block as WriteState produces it, without the four bypass bytes that
// getState appends. On its own it therefore serves as a cut-off stream, and a copy taken before
// and after a load shows whether anything changed. A failed write is reported but does not stop
// the caller.
std::vector<uint8_t> WrittenState(Vst3Plugin& plugin)
{
  StateChunk chunk;
  EXPECT_TRUE(plugin.WriteState(chunk));
  return std::vector<uint8_t>(chunk.Data(), chunk.Data() + chunk.Size());
}

// Completes a block to a full stream by appending the bypass flag as a 32-bit little-endian word:
// value 1 becomes 1, 0, 0, 0. The vector is taken by value, so the caller's block stays as it was.
std::vector<uint8_t> WithBypass(std::vector<uint8_t> bytes, uint8_t value)
{
  bytes.insert(bytes.end(), {value, 0, 0, 0});
  return bytes;
}

using StateTest = PluginTest;

TEST_F(StateTest, SavesThePluginStateThenTheBypassFlag)
{
  TestStream stream;
  ASSERT_EQ(plugin->getState(&stream), kResultOk);
  EXPECT_EQ(stream.bytes, WithBypass(WrittenState(*plugin), 0));
  // One write for the block and one for the bypass word. The failed-save test below addresses its
  // faults by these write numbers, so a change in how getState splits its output must be carried
  // over there.
  EXPECT_EQ(stream.writes, 2);

  plugin->SetBypassed(true);
  TestStream bypassed;
  ASSERT_EQ(plugin->getState(&bypassed), kResultOk);
  ASSERT_GE(bypassed.bytes.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(bypassed.bytes.end() - 4, bypassed.bytes.end()), (std::vector<uint8_t>{1, 0, 0, 0}));

  // When the plug-in cannot produce its block, the bypass word must not be written either. A lone
  // bypass word can be a loadable stream of its own, so leaving one behind would look like a valid
  // save.
  plugin->failWrite = true;
  TestStream refused;
  EXPECT_EQ(plugin->getState(&refused), kResultFalse);
  EXPECT_TRUE(refused.bytes.empty());
  EXPECT_EQ(plugin->getState(nullptr), kInvalidArgument);
}

// A host that could not store the state must not be told it did.
TEST_F(StateTest, AWriteTheStreamRefusesOrCutsShortIsAFailedSave)
{
  // Each row sets at most one fault, and 0 means none. Write 1 is the state block and write 2 the
  // bypass word, so both parts are tried with a refused write and with a short one.
  const struct
  {
    int failWrite;
    int shortWrite;
  } cases[] = {{1, 0}, {2, 0}, {0, 1}, {0, 2}};
  for (const auto& c : cases)
  {
    TestStream stream;
    stream.failWriteNumber = c.failWrite;
    stream.shortWriteNumber = c.shortWrite;
    EXPECT_EQ(plugin->getState(&stream), kResultFalse) << c.failWrite << " " << c.shortWrite;
  }
}

// The block 3, 1000, 7: a version, then a text longer than the stream.
const std::vector<uint8_t> kRejectedBlock = {3, 0, 0, 0, 0xE8, 0x03, 0, 0, 7, 0, 0, 0};

// A rejected chunk is answered as a failure before the stream is touched
// again: nothing read outside it, nothing changed, no restore notification.
TEST_F(StateTest, ARejectedChunkChangesNothingWhateverTheStreamDoesWithSeeks)
{
  // Both values are set by hand first, so a load that reset or overwrote either of them would show
  // in the checks at the end.
  plugin->setParamNormalized(Vst3Ids::kBypass, 1.0);
  plugin->stateValue = 5;

  // The SDK stream works directly on this memory without owning it, so the copy must outlive the
  // stream. A copy is needed because the constant block cannot be passed as writable memory.
  std::vector<uint8_t> bytes = kRejectedBlock;
  MemoryStream sdkStream(bytes.data(), static_cast<TSize>(bytes.size())); // the validator's stream
  EXPECT_EQ(plugin->setState(&sdkStream), kResultFalse);

  TestStream lenient(kRejectedBlock);
  lenient.seekAnywhere = true;
  EXPECT_EQ(plugin->setState(&lenient), kResultFalse);

  // The counts cover both loads above, so neither stream got as far as the plug-in's own reading
  // or the restore notification.
  EXPECT_EQ(plugin->stateReads, 0);
  EXPECT_EQ(plugin->stateValue, 5);
  EXPECT_EQ(plugin->getParamNormalized(Vst3Ids::kBypass), 1.0);
  EXPECT_EQ(plugin->stateRestoredCalls, 0);
}

// Saving takes the bypass from the processor's flag, while loading sets only the parameter object.
// The two can differ after a load until the host sends the parameter to the processor, and the
// last checks pin that down.
TEST_F(StateTest, RestoresThePluginDataAndTheBypassParameterObject)
{
  plugin->stateValue = 41;
  plugin->stateText = std::string(300, 'a'); // several 128-byte reads
  plugin->SetBypassed(true);
  TestStream saved;
  ASSERT_EQ(plugin->getState(&saved), kResultOk);

  // Everything saved is wiped first, so the values found after the load can only come from the
  // stream. The position goes back to 0 because saving left it behind the written bytes.
  plugin->stateValue = 0;
  plugin->stateText.clear();
  plugin->SetBypassed(false);
  saved.position = 0;
  ASSERT_EQ(plugin->setState(&saved), kResultOk);
  EXPECT_EQ(plugin->stateValue, 41);
  EXPECT_EQ(plugin->stateText, std::string(300, 'a'));
  EXPECT_EQ(plugin->getParamNormalized(Vst3Ids::kBypass), 1.0);
  EXPECT_FALSE(plugin->Bypassed()) << "the processor follows when the host sends the parameter";
  EXPECT_EQ(plugin->stateRestoredCalls, 1);
}

// A load is whole or changes nothing: a stream too short for the bypass
// value is refused before the plug-in's data are applied.
TEST_F(StateTest, AStreamWithoutTheBypassFlagFailsAndChangesNothing)
{
  // The block is written with 5 and the live value then set to 0, so applying the block before
  // noticing the missing bypass word would show as 5.
  plugin->stateValue = 5;
  TestStream stream(WrittenState(*plugin));
  plugin->stateValue = 0;
  EXPECT_EQ(plugin->setState(&stream), kResultFalse);
  EXPECT_EQ(plugin->stateValue, 0);
  EXPECT_EQ(plugin->stateRestoredCalls, 0);
}

TEST_F(StateTest, ARejectedChunkFailsAndAppliesNothing)
{
  // Three bytes cannot fill even one 32-bit word. A null stream is answered differently, as an
  // invalid argument instead of a failed load.
  TestStream stream(std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(plugin->setState(&stream), kResultFalse);
  EXPECT_EQ(plugin->stateReads, 0);
  EXPECT_EQ(plugin->setState(nullptr), kInvalidArgument);
}

TEST_F(StateTest, OurDataNeedNotStartAtTheBeginningOfTheHostStream)
{
  plugin->stateValue = 9;
  // Three filler bytes stand for data the host keeps ahead of ours. Loading has to start from the
  // position the stream arrives with, here 3; going back to 0 would take the filler for part of
  // the block.
  std::vector<uint8_t> bytes = {0xEE, 0xEE, 0xEE};
  const auto state = WithBypass(WrittenState(*plugin), 1);
  bytes.insert(bytes.end(), state.begin(), state.end());
  TestStream stream(bytes);
  stream.position = 3;
  plugin->stateValue = 0;
  ASSERT_EQ(plugin->setState(&stream), kResultOk);
  EXPECT_EQ(plugin->stateValue, 9);
  EXPECT_EQ(plugin->getParamNormalized(Vst3Ids::kBypass), 1.0);
}

// The host name given to initialize decides how a failing read result is treated, so each case
// needs a fresh plug-in. With the WaveLab name the bytes are used although the reads report
// failure, and 77 comes back; with the other name reading stops and the value stays 0.
TEST(StateReading, FailedReadsStopTheReadingExceptInWaveLab)
{
  for (const auto& [hostName, restored] : {std::pair{"Example Host", false}, std::pair{"WaveLab Pro 12", true}})
  {
    platform::sim::Simulation sim;
    NamedHost host(hostName);
    auto* plugin = new RecordingPlugin();
    ASSERT_EQ(plugin->initialize(&host), kResultOk);
    plugin->stateValue = 77;
    TestStream stream(WithBypass(WrittenState(*plugin), 0));
    stream.failingReads = true;
    plugin->stateValue = 0;
    plugin->setState(&stream);
    EXPECT_EQ(plugin->stateValue, restored ? 77 : 0) << hostName;
    plugin->terminate();
    plugin->release();
  }
}

//------------------------------------------------------------------------
// The shipped plug-in's state stream

class ShippedStateTest : public ::testing::Test
{
protected:
  // The plug-in is held by the one reference that new gives it, so it ends with release and not
  // delete. TearDown runs before the fixture's members are destroyed, so the simulation and the
  // host outlive it.
  void SetUp() override
  {
    plugin = new LyranexusVST();
    ASSERT_EQ(plugin->initialize(&host), kResultOk);
  }
  void TearDown() override
  {
    plugin->terminate();
    plugin->release();
  }
  platform::sim::Simulation sim;
  NamedHost host{"Example Host"};
  LyranexusVST* plugin = nullptr;
};

TEST_F(ShippedStateTest, AFreshPluginSavesItsStateBlockAndBypassZero)
{
  TestStream stream;
  ASSERT_EQ(plugin->getState(&stream), kResultOk);
  EXPECT_EQ(stream.bytes, WithBypass(WrittenState(*plugin), 0));
  stream.position = 0;
  EXPECT_EQ(plugin->setState(&stream), kResultOk);

  // Saving again after loading its own stream must give the same bytes, so repeated saves and
  // loads cannot make a project drift.
  TestStream again;
  ASSERT_EQ(plugin->getState(&again), kResultOk);
  EXPECT_EQ(again.bytes, stream.bytes);

  TestStream truncated(WrittenState(*plugin));
  EXPECT_EQ(plugin->setState(&truncated), kResultFalse);
}

TEST_F(ShippedStateTest, AStreamWithoutTheBypassFlagChangesNothing)
{
  const std::string first = R"({"page":1})";
  ASSERT_TRUE(plugin->ReceiveUiMessage(111, -1, static_cast<int32_t>(first.size()), first.data()));
  const std::vector<uint8_t> saved = WrittenState(*plugin);

  const std::string second = R"({"page":2})";
  plugin->ReceiveUiMessage(111, -1, static_cast<int32_t>(second.size()), second.data());
  const std::vector<uint8_t> current = WrittenState(*plugin);
  // Guards the test itself: if both page messages gave the same block, the final comparison would
  // pass even with the old state applied.
  ASSERT_NE(current, saved);

  TestStream withoutBypass(saved);
  EXPECT_EQ(plugin->setState(&withoutBypass), kResultFalse);
  EXPECT_EQ(WrittenState(*plugin), current) << "nothing of the stream is applied";
}

// A song length over the largest the plug-in keeps (or below 0) is a damaged
// block: the editor size, zoom and bypass must not be read from inside the
// song bytes, and the load changes nothing.
TEST_F(ShippedStateTest, ASongLengthBeyondTheLimitRefusesTheWholeBlock)
{
  const std::vector<uint8_t> before = WrittenState(*plugin);
  // Just over the limit, the largest 32-bit value and a negative length: an upper bound alone
  // would let -1 through, and adding to INT32_MAX without care would overflow.
  for (const int32_t songLength : {LyranexusVST::kMaxSongBytes + 1, INT32_MAX, -1})
  {
    // Block 3: no page state, sync 0, loop 0, channel 5, the song length,
    // then what the song's first bytes would be: 800, 600, 150, and 1.
    std::vector<uint8_t> bytes;
    // If a bad length were treated as no song, 800, 600 and 150 would pass for the editor's width,
    // height and zoom, and the last 1 for bypass on. The checks below would catch each of these.
    for (const int32_t value : {3, 0, 0, 0, 5, songLength, 800, 600, 150, 1})
      for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    TestStream stream(bytes);
    EXPECT_EQ(plugin->setState(&stream), kResultFalse) << songLength;
    EXPECT_EQ(WrittenState(*plugin), before) << songLength;
    EXPECT_EQ(plugin->getParamNormalized(Vst3Ids::kBypass), 0.0) << songLength;
  }
}

TEST_F(ShippedStateTest, ARejectedBlockFromTheSdkStreamChangesNothing)
{
  const std::string page = R"({"page":1})";
  ASSERT_TRUE(plugin->ReceiveUiMessage(111, -1, static_cast<int32_t>(page.size()), page.data()));
  const std::vector<uint8_t> before = WrittenState(*plugin);
  std::vector<uint8_t> bytes = kRejectedBlock;
  MemoryStream stream(bytes.data(), static_cast<TSize>(bytes.size()));
  EXPECT_EQ(plugin->setState(&stream), kResultFalse);
  EXPECT_EQ(WrittenState(*plugin), before);
  EXPECT_EQ(plugin->getParamNormalized(Vst3Ids::kBypass), 0.0);
}

TEST_F(ShippedStateTest, StreamsOfAnyLengthOrContentAreSurvived)
{
  TestStream saved;
  ASSERT_EQ(plugin->getState(&saved), kResultOk);
  // A fixed seed gives the same streams on every run, so a failing round can be repeated.
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round)
  {
    std::vector<uint8_t> bytes;
    if (round % 3 == 0)
    {
      bytes = saved.bytes; // a valid stream, cut or damaged
      // The new length runs from 0 to seven more than the saved size, so the stream may be cut,
      // kept whole or extended with zeros. The empty case is skipped next, as a remainder by size
      // 0 is undefined. The mask lies between 1 and 255, never 0, so the chosen byte really
      // changes.
      bytes.resize(random() % (bytes.size() + 8));
      if (!bytes.empty())
        bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    }
    else
    {
      bytes.resize(random() % 600);
      for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    }
    TestStream stream(bytes);
    const tresult result = plugin->setState(&stream);
    // Either answer is allowed because a damaged byte can still leave a well-formed stream.
    // Accepted rounds do change the plug-in, so later rounds start from whatever state the earlier
    // ones left.
    EXPECT_TRUE(result == kResultOk || result == kResultFalse);
  }
  TestStream after;
  EXPECT_EQ(plugin->getState(&after), kResultOk);
}

//------------------------------------------------------------------------
// The editor view

using ViewTest = PluginTest;

TEST_F(ViewTest, CreatesAViewPerEditorRequestAndResizesTheCurrentOne)
{
  EXPECT_EQ(plugin->createView("other"), nullptr);
  EXPECT_EQ(plugin->createView(nullptr), nullptr);

  // The view created last becomes the current one, and resize requests go to its frame only. Both
  // views stay valid, and each carries a reference the caller must release.
  IPlugView* first = plugin->createView("editor");
  IPlugView* second = plugin->createView("editor");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);

  FrameSpy frame;
  second->setFrame(&frame);
  EXPECT_TRUE(plugin->ResizeHostView(1600, 800));
  ASSERT_EQ(frame.resized.size(), 1u);
  EXPECT_EQ(frame.resized[0].first, second);
  EXPECT_EQ(frame.resized[0].second.right, 1600);
  EXPECT_EQ(frame.resized[0].second.bottom, 800);
  EXPECT_EQ(plugin->EditorWidth(), 1600);

  // The same size again asks nothing of the host.
  plugin->ResizeHostView(1600, 800);
  EXPECT_EQ(frame.resized.size(), 1u);

  second->setFrame(nullptr);
  second->release();
  // The older view is still alive here but does not become current again. With no current view, a
  // resize still records the new width.
  EXPECT_EQ(plugin->CurrentView(), nullptr) << "the view goes, the plug-in forgets it";
  plugin->ResizeHostView(1000, 700);
  EXPECT_EQ(plugin->EditorWidth(), 1000);
  first->release();
}

TEST_F(ViewTest, ViewCallsReachTheEditor)
{
  IPtr<IPlugView> view = owned(plugin->createView("editor"));
  ASSERT_TRUE(view);
  // The system's own parent type only: an HWND on Windows, an X11 window on Linux.
#if SMTG_OS_LINUX
  const FIDString own = kPlatformTypeX11EmbedWindowID, other = kPlatformTypeHWND;
#else
  const FIDString own = kPlatformTypeHWND, other = kPlatformTypeX11EmbedWindowID;
#endif
  EXPECT_EQ(view->isPlatformTypeSupported(own), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(other), kResultFalse);
  EXPECT_EQ(view->canResize(), kResultTrue);

  int parent = 0;
  // An unsupported window type is still answered with kResultOk, so the result does not tell
  // whether an editor was opened. Only the attach count does.
  EXPECT_EQ(view->attached(&parent, other), kResultOk);
  EXPECT_EQ(plugin->attaches, 0) << "another system's window is not opened";
  EXPECT_EQ(view->attached(&parent, own), kResultOk);
  EXPECT_EQ(plugin->attaches, 1);
  EXPECT_EQ(plugin->attachedParent, reinterpret_cast<platform::WindowHandle>(&parent));
  EXPECT_EQ(view->attached(&parent, "NSView"), kResultOk);
  EXPECT_EQ(plugin->attaches, 1) << "other window types are not opened";
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(plugin->detaches, 1);

  ViewRect size;
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), 1450);
  EXPECT_EQ(size.getHeight(), 750);

  // The rectangle is given in the host's coordinates and only its extent reaches the editor: 1210
  // - 10 is 1200 and 920 - 20 is 900.
  ViewRect newSize(10, 20, 1210, 920);
  EXPECT_EQ(view->onSize(&newSize), kResultOk);
  ASSERT_EQ(plugin->hostSizes.size(), 1u);
  EXPECT_EQ(plugin->hostSizes[0], (std::pair<int32_t, int32_t>{1200, 900}));
  EXPECT_EQ(view->onSize(nullptr), kResultFalse);

  // This asks for 100 by 500. The width is raised to the configured minimum by moving the right
  // edge, so left stays 5, while the height is already acceptable and is kept.
  ViewRect narrow(5, 5, 105, 505);
  EXPECT_EQ(view->checkSizeConstraint(&narrow), kResultOk);
  EXPECT_EQ(narrow.getWidth(), ShippedConfig().minEditorWidth);
  EXPECT_EQ(narrow.left, 5);
  EXPECT_EQ(narrow.getHeight(), 500);

  EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
  EXPECT_EQ(view->onFocus(true), kResultFalse);
  FUnknownPtr<IPlugViewContentScaleSupport> scale(view);
  ASSERT_TRUE(scale);
#if SMTG_OS_LINUX
  EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultFalse) << "the screen's scale decides on X11";
#else
  EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
#endif
}

TEST_F(ViewTest, KeysAreTranslatedToWindowsKeyCodes)
{
  IPtr<IPlugView> view = owned(plugin->createView("editor"));
  // Each row holds the character, SDK key code and modifiers going in, then the expected Windows
  // key code and first text byte. A supplied character decides the text, so 'a' with the code for
  // A gives key 'A' and text 'a'. Without one the text comes from the code, as the capital Z
  // without Shift shows.
  const struct
  {
    char16 key;
    int16 code;
    int16 modifiers;
    int32_t virtualKey;
    char text;
  } cases[] = {
      {0, KEY_F5, 0, 116, 0},
      {0, KEY_SPACE, 0, 32, ' '},
      {0, KEY_PAGEUP, 0, 33, 0},
      {0, KEY_PAGEDOWN, 0, 34, 0},
      {0, KEY_ENTER, 0, 13, 0},
      {0, KEY_NUMPAD7, 0, 103, 0},
      {0, KEY_DIVIDE, 0, 111, 0},
      {0, KEY_ALT, 0, 18, 0},
      {0, KEY_F13, 0, 0, 0},
      // The SDK's character codes, built by its own encoding.
      {0, CharToVirtualKeyCode('A'), kShiftKey, 'A', 'A'},
      {u'a', CharToVirtualKeyCode('A'), 0, 'A', 'a'},
      {0, CharToVirtualKeyCode('Z'), 0, 'Z', 'Z'},
      {0, CharToVirtualKeyCode('0'), 0, '0', '0'},
      {0, CharToVirtualKeyCode('9'), 0, '9', '9'},
      {u'\u00e9', 0, 0, 0, 0},
  };
  for (const auto& c : cases)
  {
    plugin->keysDown.clear();
    EXPECT_EQ(view->onKeyDown(c.key, c.code, c.modifiers), kResultOk);
    // A key with no translation, such as F13, still reaches the editor once, with key code 0 and
    // no text.
    ASSERT_EQ(plugin->keysDown.size(), 1u);
    const KeyPress& press = plugin->keysDown[0];
    EXPECT_EQ(press.virtualKey, c.virtualKey) << c.code;
    EXPECT_EQ(press.utf8[0], c.text) << c.code;
    EXPECT_EQ(press.shift, (c.modifiers & kShiftKey) != 0);
  }

  // The editor's answer is passed back, so a key it leaves unhandled returns kResultFalse to the
  // host. The SDK's command modifier arrives as ctrl and its alternate modifier as alt.
  plugin->keyHandled = false;
  EXPECT_EQ(view->onKeyUp(0, KEY_ESCAPE, kCommandKey | kAlternateKey), kResultFalse);
  ASSERT_EQ(plugin->keysUp.size(), 1u);
  EXPECT_EQ(plugin->keysUp[0].virtualKey, 27);
  EXPECT_TRUE(plugin->keysUp[0].ctrl);
  EXPECT_TRUE(plugin->keysUp[0].alt);
}

TEST(ViewKeys, ReaperGetsOnlyTheSpaceBar)
{
  platform::sim::Simulation sim;
  NamedHost host("REAPER");
  auto* plugin = new RecordingPlugin();
  ASSERT_EQ(plugin->initialize(&host), kResultOk);
  IPtr<IPlugView> view = owned(plugin->createView("editor"));
  // Under this host name F5 is turned away before the editor sees it, so the host can act on it
  // itself. The space bar goes through with its text.
  EXPECT_EQ(view->onKeyDown(0, KEY_F5, 0), kResultFalse);
  EXPECT_TRUE(plugin->keysDown.empty());
  EXPECT_EQ(view->onKeyDown(0, KEY_SPACE, 0), kResultOk);
  ASSERT_EQ(plugin->keysDown.size(), 1u);
  EXPECT_EQ(plugin->keysDown[0].virtualKey, 32);
  EXPECT_STREQ(plugin->keysDown[0].utf8, " ");
  // The view is let go first, while the plug-in it was created from still exists.
  view = nullptr;
  plugin->terminate();
  plugin->release();
}

TEST(ViewWithoutEditor, RefusesEverything)
{
  platform::sim::Simulation sim;
  PluginConfig config = ShippedConfig();
  config.hasEditor = false;
  auto* plugin = new RecordingPlugin(config);
  EXPECT_EQ(plugin->createView("editor"), nullptr);
  // A view made anyway (as a host might keep one) answers as an editor-less view.
  IPtr<Vst3PluginView> view = owned(new Vst3PluginView(plugin));
  int parent = 0;
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
  // With an editor, even an unsupported window type gets kResultOk from attached, so kResultFalse
  // here comes from the missing editor and not from the type.
  EXPECT_EQ(view->attached(&parent, kPlatformTypeHWND), kResultFalse);
  ViewRect size;
  EXPECT_EQ(view->getSize(&size), kResultFalse);
  EXPECT_EQ(view->canResize(), kResultFalse);
  // A resize without an editor counts as done, so the caller gets no failure to handle.
  EXPECT_TRUE(plugin->ResizeHostView(800, 600));
  EXPECT_EQ(plugin->attaches, 0);
  view = nullptr;
  plugin->release();
}

} // namespace
