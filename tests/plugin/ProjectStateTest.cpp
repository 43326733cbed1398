#include "CoreFixture.h"

#include "core/Base64.h"

#include <gtest/gtest.h>

#include <algorithm>

using coretest::CoreFixture;
using coretest::Msg;

namespace
{
class ProjectState : public ::testing::Test, public CoreFixture
{
protected:
  // The int32 fields of a chunk (for blocks without text or song bytes).
  static std::vector<int32_t> Ints(const StateChunk& chunk)
  {
    std::vector<int32_t> out;
    for (int32_t pos = 0, value = 0; (pos = chunk.ReadInt32(pos, value)) >= 0;)
      out.push_back(value);
    return out;
  }

  struct Block
  {
    int32_t version = 3;
    std::string text;
    int32_t textLength = -2; // -2: the text's own length
    int32_t sync = 0, loop = 0, channel = 5;
    std::vector<uint8_t> song;
    int32_t songLength = -2; // -2: the song's own length
    int32_t width = 2000, height = 1000, zoom = 150;

    StateChunk Chunk() const
    {
      StateChunk chunk;
      chunk.AppendInt32(version);
      chunk.AppendInt32(textLength == -2 ? int32_t(text.size()) : textLength);
      chunk.AppendBytes(text.data(), int32_t(text.size()));
      chunk.AppendInt32(sync);
      chunk.AppendInt32(loop);
      chunk.AppendInt32(channel);
      chunk.AppendInt32(songLength == -2 ? int32_t(song.size()) : songLength);
      chunk.AppendBytes(song.data(), int32_t(song.size()));
      if (version >= 3)
      {
        chunk.AppendInt32(width);
        chunk.AppendInt32(height);
        chunk.AppendInt32(zoom);
      }
      return chunk;
    }
  };

  // Everything ReadState may change, for "nothing changed" checks: what the
  // state block saves, and whether a ready page would be sent the state.
  struct Snapshot
  {
    SavedState saved;
    bool statePushed = false;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  Snapshot Take()
  {
    OpenEditorOnce();
    Snapshot snapshot{Saved()};
    plugin->IdleTick();
    for (const std::string& script : TakeScripts())
      snapshot.statePushed |= script.rfind("if(typeof lnVstEtat", 0) == 0;
    return snapshot;
  }
  void OpenEditorOnce()
  {
    if (!editorOpened)
      OpenEditorWithReadyPage();
    editorOpened = true;
  }

  void SetZoom(int32_t percent)
  {
    const uint8_t bytes[4] = {uint8_t(percent), uint8_t(percent >> 8), 0, 0};
    plugin->Send(103, std::vector<uint8_t>(bytes, bytes + 4));
  }

  // The state the page is sent when it announces itself.
  std::string StateJsonSentToPage()
  {
    TakeScripts();
    plugin->Send(113, std::vector<uint8_t>{});
    const auto sent = TakeScripts();
    const std::string prefix = "if(typeof lnVstEtat==='function'){lnVstEtat('";
    const std::string suffix = "');}";
    if (sent.size() != 1 || sent[0].rfind(prefix, 0) != 0 || sent[0].size() < prefix.size() + suffix.size() ||
        sent[0].compare(sent[0].size() - suffix.size(), suffix.size(), suffix) != 0)
      return "<no state call>";
    const auto bytes = DecodeBase64(sent[0].substr(prefix.size(), sent[0].size() - prefix.size() - suffix.size()));
    return std::string(bytes.begin(), bytes.end());
  }
};
} // namespace

TEST_F(ProjectState, FreshPluginWritesTheDefaultBlock)
{
  StateChunk chunk;
  EXPECT_TRUE(plugin->WriteState(chunk));
  EXPECT_EQ(Ints(chunk), (std::vector<int32_t>{3, 0, 1, 1, 1, 0, 1450, 750, 100}));
}

TEST_F(ProjectState, ZoomIsRoundedToPercent)
{
  // Most percents are not exact as a float scale: each must still come back
  // as itself, not one less.
  for (int32_t percent = 50; percent <= 200; ++percent)
  {
    SetZoom(percent);
    StateChunk chunk;
    plugin->WriteState(chunk);
    EXPECT_EQ(Ints(chunk).back(), percent);
  }
  Block block;
  block.zoom = 125;
  plugin->ReadState(block.Chunk(), 0);
  EXPECT_EQ(Saved().zoom, 125);
}

TEST_F(ProjectState, RoundTripRestoresEverything)
{
  const auto image = MakeSongImage(8.0, {{1.0, 0x90, 60, 100}});
  plugin->Send(111, std::string(R"({"titre":"Été \"x\" \\"})"));
  plugin->Send(112, std::string(R"({"sync":false,"boucle":false,"canal":9})"));
  plugin->Send(110, image);
  plugin->ApplyHostSize(1000, 600); // the host sizes the view
  SetZoom(150);
  StateChunk chunk;
  ASSERT_TRUE(plugin->WriteState(chunk));

  CoreFixture other;
  other.OpenEditorWithReadyPage();
  EXPECT_EQ(other.plugin->ReadState(chunk, 0), chunk.Size());
  // A ready page is sent the restored state at the next idle tick.
  other.plugin->IdleTick();
  const auto sent = other.TakeScripts();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                          [](const std::string& script) { return script.rfind("if(typeof lnVstEtat", 0) == 0; }));
  const auto restored = other.Saved();
  EXPECT_EQ(restored.pageState, R"({"titre":"Été \"x\" \\"})");
  EXPECT_FALSE(restored.sync);
  EXPECT_FALSE(restored.loop);
  EXPECT_EQ(restored.channel, 9);
  EXPECT_EQ(restored.song, image);
  EXPECT_EQ(other.plugin->EditorWidth(), 1000);
  EXPECT_EQ(other.plugin->EditorHeight(), 600);
  EXPECT_EQ(restored.zoom, 150);
  // The song plays at once (loop off, no sync: heard through a preview).
  other.plugin->Send(114, std::string("{}"));
  EXPECT_EQ(other.plugin->Block(48000, 0.0, false), (std::vector{Msg(24000, 0x90, 60, 100)}));
}

// Without a block version the chunk can only be a bare parameter block, of
// exactly its size (none here): a damaged block is refused, not read as one.
TEST_F(ProjectState, OtherVersionsAreRefusedUnlessTheChunkIsABareParameterBlock)
{
  for (int32_t version : {0, 101, -5})
  {
    Block block;
    block.version = version;
    const auto before = Take();
    EXPECT_EQ(plugin->ReadState(block.Chunk(), 0), -1) << version;
    EXPECT_EQ(Take(), before) << version;
  }
  StateChunk empty;
  EXPECT_EQ(plugin->ReadState(empty, 0), 0);
  EXPECT_EQ(plugin->ReadState(empty, -1), -1);
}

TEST_F(ProjectState, VersionTwoLeavesEditorSizeAndZoom)
{
  Block block;
  block.version = 2;
  block.text = "{}";
  block.song = MakeSongImage(4.0, {});
  block.channel = 0;
  const StateChunk chunk = block.Chunk();
  EXPECT_EQ(plugin->ReadState(chunk, 0), chunk.Size());
  const auto restored = Saved();
  EXPECT_EQ(restored.pageState, "{}");
  EXPECT_FALSE(restored.sync);
  EXPECT_EQ(restored.channel, 0);
  EXPECT_EQ(restored.song, block.song);
  EXPECT_EQ(plugin->EditorWidth(), 1450);
  EXPECT_EQ(plugin->EditorHeight(), 750);
  EXPECT_EQ(restored.zoom, 100);

  // Versions up to 100 read as version 3.
  block.version = 100;
  EXPECT_EQ(plugin->ReadState(block.Chunk(), 0), block.Chunk().Size());
  EXPECT_EQ(plugin->EditorWidth(), 2000);
}

TEST_F(ProjectState, OutOfRangeFieldsAreSkippedOneByOne)
{
  struct Case
  {
    int32_t width, height, zoom, channel;
    int32_t expectWidth, expectHeight;
    int32_t expectZoom;
    int32_t expectChannel;
  } cases[] = {
      {5000, 300, 150, 17, 1450, 750, 150, 1}, {639, 1000, 49, -1, 1450, 750, 100, 1},
      {640, 420, 50, 0, 640, 420, 50, 0},      {6000, 4000, 200, 16, 6000, 4000, 200, 16},
      {6001, 4000, 201, 3, 1450, 750, 100, 3},
  };
  for (const auto& c : cases)
  {
    CoreFixture fresh;
    Block block;
    block.width = c.width;
    block.height = c.height;
    block.zoom = c.zoom;
    block.channel = c.channel;
    block.sync = 0;
    block.loop = 7; // any non-zero value is on
    fresh.plugin->ReadState(block.Chunk(), 0);
    EXPECT_EQ(fresh.plugin->EditorWidth(), c.expectWidth) << c.width;
    EXPECT_EQ(fresh.plugin->EditorHeight(), c.expectHeight) << c.height;
    const auto restored = fresh.Saved();
    EXPECT_EQ(restored.zoom, c.expectZoom) << c.zoom;
    EXPECT_EQ(restored.channel, c.expectChannel) << c.channel;
    EXPECT_FALSE(restored.sync);
    EXPECT_TRUE(restored.loop);
  }
}

TEST_F(ProjectState, TruncatedBlockChangesNothing)
{
  Block block;
  block.text = R"({"a":1})";
  block.song = MakeSongImage(4.0, {{0.0, 0x90, 60, 1}});
  const StateChunk full = block.Chunk();
  const auto before = Take();
  for (int32_t size = 4; size < full.Size(); ++size)
  {
    StateChunk cut;
    cut.AppendBytes(full.Data(), size);
    EXPECT_EQ(plugin->ReadState(cut, 0), -1) << size;
    EXPECT_EQ(Take(), before) << size;
  }
  // A page state length beyond the chunk, and one that would wrap a 32-bit position.
  for (int32_t length : {1000, 0x7FFFFFFF})
  {
    Block longText = block;
    longText.textLength = length;
    EXPECT_EQ(plugin->ReadState(longText.Chunk(), 0), -1);
    EXPECT_EQ(Take(), before);
  }
}

TEST_F(ProjectState, OddLengthsReadNothingOutsideTheChunk)
{
  // A negative page state length gives an empty text and reads no bytes.
  Block negative;
  negative.textLength = -4;
  EXPECT_EQ(plugin->ReadState(negative.Chunk(), 0), negative.Chunk().Size());
  EXPECT_EQ(Saved().pageState, "");

  // A page state with a zero byte ends there.
  Block zero;
  zero.text = std::string("{}\0tail", 7);
  plugin->ReadState(zero.Chunk(), 0);
  EXPECT_EQ(Saved().pageState, "{}");
}

// A song length outside 0..67,108,863 is a damaged block: its editor size,
// zoom and the fields after it would be read from inside the song bytes.
// Nothing of it is applied.
TEST_F(ProjectState, ASongLengthOutsideTheLimitsRefusesTheBlock)
{
  const Snapshot before = Take();
  for (const int32_t songLength : {LyranexusVST::kMaxSongBytes + 1, INT32_MAX, -1})
  {
    Block huge;
    huge.songLength = songLength;
    huge.width = 700;
    EXPECT_EQ(plugin->ReadState(huge.Chunk(), 0), -1) << songLength;
    EXPECT_EQ(Take(), before) << songLength;
  }
}

TEST_F(ProjectState, ReloadingReplacesTextAndSongWhole)
{
  // Each load replaces what the one before left, whatever the sizes.
  Block big;
  big.text = "{\"a\":\"" + std::string(100000, 'x') + "\"}";
  big.song = std::vector<uint8_t>(5000, 7);
  Block small;
  small.text = "{}";
  Block same;
  same.text = "{\"b\":\"" + std::string(99990, 'y') + "\"}";
  same.song = std::vector<uint8_t>(4000, 9);
  for (const Block* block : {&big, &small, &big, &same, &small})
  {
    plugin->ReadState(block->Chunk(), 0);
    const auto restored = Saved();
    EXPECT_EQ(restored.pageState, block->text);
    EXPECT_EQ(restored.song, block->song);
  }
}

TEST_F(ProjectState, SongThatNoLongerDecodesKeepsThePlayersSong)
{
  LoadSong(8.0, {{0.0, 0x90, 60, 100}});
  Block block;
  block.sync = 1;
  block.song = {'L', 'N', 'P', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  plugin->ReadState(block.Chunk(), 0);
  EXPECT_EQ(Saved().song, block.song); // saved again unchanged
  // The song loaded before still plays.
  EXPECT_EQ(plugin->Block(100, 0.0, true), (std::vector{Msg(0, 0x90, 60, 100)}));
}

TEST_F(ProjectState, SettingsTypeRules)
{
  struct Case
  {
    const char* text;
    bool sync, loop;
    int32_t channel;
  } cases[] = {
      {R"({"canal":3.0})", true, true, 1},
      {R"({"canal":16,"sync":1})", true, true, 16},
      {R"({"canal":-1,"boucle":false})", true, false, 1},
      {R"({"canal":17,"sync":false})", false, true, 1},
      {R"({"canal":0})", true, true, 0},
      {R"({"canal":"3","sync":"false","boucle":null})", true, true, 1},
      {R"({"canal":18446744073709551615})", true, true, 1},
      {R"([{"sync":false}])", true, true, 1},
      {R"({"sync":false} trailing)", true, true, 1},
      {R"({"sync":false,"other":1})", false, true, 1},
  };
  for (const auto& c : cases)
  {
    plugin->Send(112, std::string(R"({"sync":true,"boucle":true,"canal":1})"));
    plugin->Send(112, std::string(c.text));
    const auto saved = Saved();
    EXPECT_EQ(saved.sync, c.sync) << c.text;
    EXPECT_EQ(saved.loop, c.loop) << c.text;
    EXPECT_EQ(saved.channel, c.channel) << c.text;
  }
}

TEST_F(ProjectState, StateJsonForThePage)
{
  EXPECT_EQ(StateJsonSentToPage(),
            R"({"morceau":null,"reglages":{"boucle":true,"canal":1,"sync":true},"version":"1.4.0"})");

  // The page's text goes through byte for byte: quotes, backslashes, UTF-8.
  const std::string text = "{\"t\":\"a'b\\\"c\\\\ \xC3\xA9\xE2\x82\xAC \xF0\x9F\x8E\xB5\"}";
  plugin->Send(111, text);
  plugin->Send(112, std::string(R"({"sync":false,"canal":16})"));
  EXPECT_EQ(StateJsonSentToPage(),
            "{\"morceau\":" + text + R"(,"reglages":{"boucle":true,"canal":16,"sync":false},"version":"1.4.0"})");
}

TEST_F(ProjectState, LargePageStateReachesThePageWhole)
{
  std::string text = "{\"x\":\"";
  text.append(1'000'000, 'q');
  text += "\"}";
  plugin->Send(111, text);
  const std::string sent = StateJsonSentToPage();
  EXPECT_TRUE(sent ==
              "{\"morceau\":" + text + R"(,"reglages":{"boucle":true,"canal":1,"sync":true},"version":"1.4.0"})");
}

// The page's state is refused above 32 MiB: its restore script, 4/3 of it,
// must stay well under the 100 MiB the browser takes. A project that holds a
// larger one still loads and keeps it, but the page is handed none.
TEST_F(ProjectState, PageStatesAboveTheCapAreRefusedAndNeverSentWhole)
{
  auto StateOfSize = [](size_t size, char fill) {
    std::string text = "{\"x\":\"";
    text.resize(size - 2, fill);
    return text + "\"}";
  };
  const std::string atCap = StateOfSize(size_t(LyranexusVST::kMaxPageStateBytes), 'a');
  plugin->Send(111, atCap);
  EXPECT_EQ(Saved().pageState.size(), atCap.size());
  // The restore script is never cut like the other scripts: the page gets it whole.
  EXPECT_TRUE(StateJsonSentToPage() ==
              "{\"morceau\":" + atCap + R"(,"reglages":{"boucle":true,"canal":1,"sync":true},"version":"1.4.0"})");
  plugin->Send(111, StateOfSize(size_t(LyranexusVST::kMaxPageStateBytes) + 1, 'b'));
  EXPECT_TRUE(Saved().pageState == atCap) << "the state over the cap is refused";

  Block stored;
  stored.text = StateOfSize(size_t(LyranexusVST::kMaxPageStateBytes) + 1, 'c');
  const StateChunk chunk = stored.Chunk();
  ASSERT_EQ(plugin->ReadState(chunk, 0), chunk.Size());
  EXPECT_TRUE(Saved().pageState == stored.text) << "kept, and saved again unchanged";
  EXPECT_EQ(StateJsonSentToPage(),
            R"({"morceau":null,"reglages":{"boucle":false,"canal":5,"sync":false},"version":"1.4.0"})");
}
