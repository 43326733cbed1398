#include "CoreFixture.h"

#include "platform/WindowSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>
#include <utility>

using coretest::CoreFixture;

namespace
{
class Dispatch : public ::testing::Test, public CoreFixture
{
protected:
  // With a song whose one note lies at beat 5, the sample at which the
  // player, stopped by the host, plays it in a long block: -1 when it does
  // not (no preview runs).
  int32_t PreviewNoteSample()
  {
    const auto midi = plugin->Block(200000, 0.0, false);
    return midi.empty() ? -1 : midi.front().sampleOffset;
  }
  void LoadNoteAtBeat5() { LoadSong(100.0, {{5.0, 0x90, 60, 100}}); }
};

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A browser that reports when it is destroyed.
class DestroyWitness final : public WebViewBrowser
{
public:
  explicit DestroyWitness(std::function<void()> onDestroy) : destroyed(std::move(onDestroy)) {}
  platform::WindowHandle CreateBrowser(platform::WindowHandle parentWindow) override { return parentWindow; }
  void DestroyBrowser() override { destroyed(); }
  void SetBrowserBounds(float, float, float, float, float) override {}
  void SetBrowserVisible(bool) override {}
  void RunScript(const std::string&, std::function<void(const std::string&)>) override {}
  void ShowHtml(const std::string&) override {}

private:
  std::function<void()> destroyed;
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
  std::vector<uint8_t> out;
  for (int v : values)
    out.push_back(uint8_t(v));
  return out;
}
} // namespace

TEST_F(Dispatch, ConfigurationAfterConstruction)
{
  // The resize drag's and the state restore's limits, not the configuration's.
  for (auto [width, height, fitted] : {std::tuple{0, 0, std::pair{640, 420}}, {10000, 10000, std::pair{6000, 4000}}})
  {
    EXPECT_FALSE(plugin->ConstrainEditorSize(width, height));
    EXPECT_EQ(std::pair(width, height), fitted);
  }
  EXPECT_EQ(plugin->EditorWidth(), 1450);
  EXPECT_EQ(plugin->EditorHeight(), 750);
  EXPECT_EQ(plugin->MaxScriptLength(), 33554432);
  EXPECT_EQ(plugin->OutputChannelCount(), 2);
  EXPECT_EQ(plugin->InputChannelCount(), 0);
  EXPECT_EQ(LyranexusVST::Configuration().packedVersion, 0x00010400);
  EXPECT_EQ(LyranexusVST::Configuration().uniqueId, FourCharCode("Lnx1"));
  EXPECT_TRUE(bool(plugin->EditorReady()));
  ASSERT_EQ(plugin->Presets().size(), 1u);
  EXPECT_TRUE(plugin->Presets()[0].initialised);
  EXPECT_STREQ(plugin->Presets()[0].name, "Default");
  EXPECT_EQ(plugin->Presets()[0].state.Size(), 4 * 9); // the fresh state block, no parameters
}

TEST_F(Dispatch, KnownTagsAreHandledUnknownAreNot)
{
  for (int tag : {100, 104, 106, 107, 108, 109, 117, -1, 0})
    EXPECT_FALSE(plugin->Send(tag, std::vector<uint8_t>{})) << tag;
  // Every tag of the table answers true, also when its checks fail.
  for (int tag : {101, 102, 103, 105, 110, 111, 112, 114, 116})
    EXPECT_TRUE(plugin->Send(tag, std::vector<uint8_t>{})) << tag;
  EXPECT_TRUE(plugin->ReceiveUiMessage(110, -1, 100, nullptr));
}

TEST_F(Dispatch, SongIntake)
{
  // Each song is heard through a preview from beat 0 at 120 bpm (24000 frames a beat).
  auto heard = [&] {
    plugin->Send(114, std::string("{}"));
    const auto midi = plugin->Block(5 * 24000, 0.0, false);
    plugin->Send(115, std::string());
    plugin->Block(1, 0.0, false);
    return midi;
  };
  const auto image = MakeSongImage(8.0, {{1.0, 0x90, 60, 100}});
  plugin->Send(110, image);
  EXPECT_EQ(Saved().song, image);

  // A newer song replaces one the audio thread has not taken yet.
  auto newer = MakeSongImage(4.0, {{2.0, 0x90, 62, 100}});
  newer.push_back(7); // trailing bytes are kept
  plugin->Send(110, newer);
  EXPECT_EQ(Saved().song, newer);
  EXPECT_EQ(heard(), (std::vector{coretest::Msg(48000, 0x90, 62, 100)}));

  // A rejected image changes nothing.
  auto broken = image;
  broken[0] = 'X';
  plugin->Send(110, broken);
  EXPECT_EQ(Saved().song, newer);
  EXPECT_EQ(heard(), (std::vector{coretest::Msg(48000, 0x90, 62, 100)}));
}

TEST_F(Dispatch, SongsTooLargeToRestoreAreRefused)
{
  // An image above 67,108,863 bytes could be saved but not restored.
  auto image = MakeSongImage(4.0, {{0.0, 0x90, 60, 100}});
  image.resize(LyranexusVST::kMaxSongBytes + 1, 0);
  plugin->Send(110, image);
  EXPECT_TRUE(Saved().song.empty());
  plugin->Send(114, std::string("{}"));
  EXPECT_TRUE(plugin->Block(100, 0.0, false).empty()); // no song to play
  plugin->Send(115, std::string());
  image.resize(LyranexusVST::kMaxSongBytes);
  plugin->Send(110, image);
  EXPECT_EQ(Saved().song.size(), size_t(LyranexusVST::kMaxSongBytes));
  plugin->Send(114, std::string("{}"));
  EXPECT_EQ(plugin->Block(100, 0.0, false), (std::vector{coretest::Msg(0, 0x90, 60, 100)}));
}

TEST_F(Dispatch, PageStateMustBeOneJsonObject)
{
  struct Case
  {
    const char* text;
    bool stored;
  } cases[] = {{"{}", true},     {" {\"a\": [1, 2]}\n", true},
               {"[1,2]", false}, {"{\"a\":1", false},
               {"{} x", false},  {"{}{}", false},
               {"", false},      {"\"text\"", false}};
  for (const auto& c : cases)
  {
    plugin->Send(111, std::string(R"({"before":1})"));
    plugin->Send(111, std::string(c.text));
    EXPECT_EQ(Saved().pageState, c.stored ? c.text : R"({"before":1})") << c.text;
  }
}

// The parser would stop at a zero byte and skip a byte order mark; the page
// could not parse a state that carries either.
TEST_F(Dispatch, JsonTextsWithZeroBytesOrAByteOrderMarkAreRefused)
{
  const std::string zero("{\"sync\":false}\0tail", 19);
  const std::string bom = "\xEF\xBB\xBF{\"sync\":false}";
  for (const std::string& text : {zero, bom})
  {
    plugin->Send(111, std::string(R"({"before":1})"));
    LoadNoteAtBeat5();
    plugin->Send(111, text);
    EXPECT_EQ(Saved().pageState, R"({"before":1})") << text;
    plugin->Send(112, text);
    EXPECT_TRUE(Saved().sync) << text;
    plugin->Send(114, text);
    EXPECT_EQ(PreviewNoteSample(), -1) << text;
  }
}

TEST_F(Dispatch, PreviewRequests)
{
  // The note at beat 5 plays (5 - start) beats into the preview, at its tempo.
  struct Case
  {
    const char* text;
    int32_t sample; // -1: no preview
  } cases[] = {{"{}", 5 * 24000},
               {R"({"bpm":90})", 5 * 32000},
               {R"({"temps":4,"bpm":100.5})", int32_t(48000 * 60 / 100.5)},
               {R"({"temps":"4"})", -1},
               {R"({"bpm":null})", -1},
               {"[]", -1},
               {"{", -1}};
  LoadNoteAtBeat5();
  for (const auto& c : cases)
  {
    plugin->Send(114, std::string(c.text));
    EXPECT_EQ(PreviewNoteSample(), c.sample) << c.text;
    plugin->Send(115, std::vector<uint8_t>{});
    plugin->Block(1, 0.0, false);
  }
  plugin->Send(114, std::string("{}"));
  plugin->Send(115, std::vector<uint8_t>{});
  EXPECT_EQ(PreviewNoteSample(), -1);
}

TEST_F(Dispatch, PageReadyPushesTheState)
{
  // A restored state waits for the page; the announcement sends it at once,
  // and only once.
  StateChunk chunk;
  plugin->WriteState(chunk);
  plugin->ReadState(chunk, 0);
  plugin->AttachEditor(coretest::MakeHostFrame(sim, 1450, 750));
  plugin->IdleTick();
  EXPECT_TRUE(TakeScripts().empty());
  EXPECT_TRUE(plugin->Send(113, std::vector<uint8_t>{}));
  const auto sent = TakeScripts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("if(typeof lnVstEtat==='function'){lnVstEtat('", 0), 0u);
  // Ready now: the page hears the host's MIDI, and no second state.
  plugin->HandleMidiInput(coretest::Msg(0, 0x90, 60, 1));
  plugin->IdleTick();
  const auto next = TakeScripts();
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0], "SMMFD(144,60,1);");
  for (const auto& script : next)
    EXPECT_EQ(script.find("lnVstEtat"), std::string::npos);
}

TEST_F(Dispatch, PageZoomNeedsExactlyFourBytes)
{
  for (const auto& payload : {Bytes({150, 0, 0}), Bytes({150, 0, 0, 0, 0}), Bytes({})})
  {
    plugin->Send(103, payload);
    EXPECT_EQ(Saved().zoom, 100);
  }
  plugin->Send(103, Bytes({150, 0, 0, 0}));
  EXPECT_EQ(Saved().zoom, 150);
}

TEST_F(Dispatch, ChordDragPassesAtMost32Notes)
{
  const std::filesystem::path chordFile = std::filesystem::path(sim.Root()) / "Temp" / "LyraNexus accord.mid";
  plugin->Send(101, std::vector<uint8_t>{});
  EXPECT_FALSE(std::filesystem::exists(chordFile));

  std::vector<uint8_t> notes(40);
  for (size_t i = 0; i < notes.size(); ++i)
    notes[i] = uint8_t(40 + i);
  plugin->Send(101, notes);
  const auto fromForty = ReadFile(chordFile);
  ASSERT_FALSE(fromForty.empty());
  plugin->Send(101, std::vector<uint8_t>(notes.begin(), notes.begin() + 32));
  EXPECT_EQ(ReadFile(chordFile), fromForty);
  plugin->Send(101, std::vector<uint8_t>(notes.begin(), notes.begin() + 31));
  EXPECT_NE(ReadFile(chordFile), fromForty);
}

TEST_F(Dispatch, ExportNeedsFileBytesAfterTheName)
{
  const std::filesystem::path exported = std::filesystem::path(sim.Root()) / "Temp" / "LyraNexus" / "a.mid";
  plugin->Send(105, Bytes({5, 0, 'a', '.', 'm', 'i', 'd'})); // L + 2 == size: no file bytes
  EXPECT_FALSE(std::filesystem::exists(exported));
  plugin->Send(105, Bytes({5, 0, 'a', '.', 'm', 'i', 'd', 0x4D}));
  EXPECT_EQ(ReadFile(exported), Bytes({0x4D}));
}

TEST_F(Dispatch, SpaceBarIsForwardedToTheHostWindow)
{
  const platform::WindowHandle hostWindow = plugin->AttachEditor(coretest::MakeHostFrame(sim, 1450, 750));
  ASSERT_NE(hostWindow, nullptr);
  sim.windows.ClearPassedKeys();
  // A key press as the page's key script reports it.
  auto pageKey = [&](int keyCode, bool up) {
    plugin->OnPageMessage(R"({"msg":"SKPFUI","keyCode":)" + std::to_string(keyCode) +
                          R"(,"utf8":" ","S":false,"C":false,"A":false,"isUp":)" + (up ? "true" : "false") + "}");
  };

  KeyPress space;
  space.virtualKey = 32;
  const std::vector<platform::sim::PassedKey> pair{{hostWindow, 32, true}, {hostWindow, 32, false}};

  // Outside a page key message nothing happens.
  EXPECT_FALSE(plugin->HandleKeyDown(space));
  EXPECT_TRUE(sim.windows.PassedKeys().empty());

  pageKey(65, false);
  EXPECT_TRUE(sim.windows.PassedKeys().empty());
  pageKey(32, false);
  EXPECT_EQ(sim.windows.PassedKeys(), pair);
  sim.Advance(300);
  pageKey(32, false); // key repeat: swallowed
  EXPECT_EQ(sim.windows.PassedKeys().size(), 2u);
  sim.Advance(1500);
  pageKey(32, false);
  EXPECT_EQ(sim.windows.PassedKeys().size(), 4u);

  // A key-up ends the hold: the next key-down posts at once.
  pageKey(32, true);
  pageKey(32, false);
  EXPECT_EQ(sim.windows.PassedKeys().size(), 6u);
  // A key-up outside a page message does not.
  EXPECT_FALSE(plugin->HandleKeyUp(space));
  pageKey(32, false);
  EXPECT_EQ(sim.windows.PassedKeys().size(), 6u);

  // Without a window the key is still taken, and nothing is posted.
  pageKey(32, true);
  sim.windows.Destroy(hostWindow);
  pageKey(32, false);
  EXPECT_EQ(sim.windows.PassedKeys().size(), 6u);
}

// The destructor stops the idle timer before it takes anything apart.
TEST(Lifecycle, IdleTimerStopsBeforeTheBrowserIsDestroyed)
{
  platform::sim::Simulation sim;
  auto* plugin = new coretest::CorePlugin;
  size_t timersAtDestroy = 99;
  plugin->AdoptBrowser(std::make_unique<DestroyWitness>([&] { timersAtDestroy = sim.timers.ActiveCount(); }));
  ASSERT_EQ(sim.timers.ActiveCount(), 1u);
  plugin->AttachEditor(coretest::MakeHostFrame(sim, 1450, 750)); // creates the browser
  plugin->DetachEditor();
  plugin->release();
  EXPECT_EQ(timersAtDestroy, 0u);
  EXPECT_EQ(sim.timers.ActiveCount(), 0u);
}
