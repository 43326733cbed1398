/*
 * Checks the byte container that carries saved state, then the parameter block and the presets
 * built on it. Appending grows the chunk and returns its new size; reading takes a position and
 * returns the next one, or -1 on failure, so reads can be chained. A plug-in writes its parameters
 * as consecutive doubles without a header, and a preset slot holds a chunk of that kind. The same
 * order and number of parameters are therefore needed on both sides.
 */
#include "bridge/StateChunk.h"
#include "FrameworkDoubles.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(StateChunk, AppendsLittleEndianValuesAndTexts)
{
  StateChunk chunk;
  EXPECT_EQ(chunk.AppendInt32(0x01020304), 4);
  // The view covers 5 characters, but the text ends at its NUL: a length of 2 in four bytes, then
  // "ab". With the integer before it that makes 4 + 4 + 2 = 10.
  EXPECT_EQ(chunk.AppendString(std::string_view("ab\0cd", 5)), 10); // up to the first NUL
  const uint8_t expected[] = {4, 3, 2, 1, 2, 0, 0, 0, 'a', 'b'};
  ASSERT_EQ(chunk.Size(), 10);
  EXPECT_EQ(std::memcmp(chunk.Data(), expected, sizeof expected), 0);
  chunk.Resize(12);
  EXPECT_EQ(chunk.Data()[9], 'b'); // growing keeps the contents
  chunk.Clear();
  EXPECT_EQ(chunk.Size(), 0);
}

TEST(StateChunk, ReadsNeverLeaveTheChunk)
{
  StateChunk chunk;
  chunk.AppendInt32(7);
  chunk.AppendBytes("xy", 2); // 6 bytes
  struct Case
  {
    // The chunk holds 6 bytes. Reading nothing at position 6 succeeds, at 7 it fails. For
    // 2147483647 + 1 the sum would overflow 32 bits, so the bounds check must not rely on a
    // wrapped result.
    int32_t position, n, next;
  } cases[] = {{0, 4, 4},   {4, 2, 6},   {6, 0, 6},           {3, 4, -1}, {5, 2, -1},
               {-1, 1, -1}, {0, -1, -1}, {2147483647, 1, -1}, {7, 0, -1}};
  for (const Case& c : cases)
  {
    // A marker in the output, so a partial copy by a failed read can be noticed.
    uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(chunk.ReadBytes(c.position, c.n, out), c.next) << c.position << "+" << c.n;
    if (c.next < 0)
    {
      EXPECT_EQ(out[0], 0xEE) << "a failed read copies nothing";
    }
  }
  int32_t value = 0;
  EXPECT_EQ(chunk.ReadInt32(0, value), 4);
  EXPECT_EQ(value, 7);
  // Bytes 3 to 6 are needed, but the last one present is byte 5.
  EXPECT_EQ(chunk.ReadInt32(3, value), -1);
}

TEST(ParamBlock, HoldsEachRealValueAsALittleEndianDouble)
{
  RecordingPlugin plugin(TestConfig(2));
  plugin.GetParam(0)->SetValue(0.25);
  plugin.GetParam(1)->SetValue(1.0);
  StateChunk chunk;
  ASSERT_TRUE(plugin.SerializeParams(chunk));
  // In each double the sign and exponent come last: D0 3F ends 0.25 and F0 3F ends 1.0. Comparing
  // raw bytes pins the stored format, which a round trip through the same code would not do.
  const uint8_t expected[] = {0, 0, 0, 0, 0, 0, 0xD0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  ASSERT_EQ(chunk.Size(), 16);
  EXPECT_EQ(std::memcmp(chunk.Data(), expected, sizeof expected), 0);
  EXPECT_TRUE(plugin.WriteState(chunk)); // the default state is the same block
  // The second write goes behind the first, so callers that want a fresh state must start with an
  // empty chunk.
  EXPECT_EQ(chunk.Size(), 32);
}

TEST(ParamBlock, WithoutParametersItIsEmptyAndReadingStillNotifies)
{
  struct NotifyCounter : RecordingPlugin
  {
    NotifyCounter() : RecordingPlugin(TestConfig(0)) {}
    // Replaces the per-parameter notification, so that a call can be counted even though there are
    // no parameters to announce.
    void NotifyAllParamsChanged(ParamSource source) override { notified.push_back(source); }
    std::vector<ParamSource> notified;
  } plugin;
  StateChunk chunk;
  EXPECT_TRUE(plugin.SerializeParams(chunk));
  EXPECT_EQ(chunk.Size(), 0);
  // No parameter means no read, so the position is handed back without being compared with the
  // chunk's size.
  EXPECT_EQ(plugin.UnserializeParams(chunk, 5), 5);
  EXPECT_EQ(plugin.UnserializeParams(chunk, -1), -1);
  EXPECT_EQ(plugin.notified, std::vector<ParamSource>({ParamSource::Preset, ParamSource::Preset}));
}

TEST(ParamBlock, ShortChunkAppliesWhatItHoldsAndFails)
{
  RecordingPlugin plugin(TestConfig(2));
  plugin.GetParam(0)->Init(ParamKind::Double, "a", 0, 1, 0.01, 0);
  plugin.GetParam(1)->Init(ParamKind::Double, "b", 0, 1, 0.01, 0.5);
  StateChunk chunk;
  chunk.AppendDouble(0.75);
  chunk.AppendInt32(0); // 12 bytes: the second value is cut
  plugin.events.clear();
  // The first double fits in bytes 0 to 7, the second would need 8 to 15 of a 12-byte chunk. A
  // failed read is not undone: parameter 0 keeps its new value and parameter 1 its old one.
  EXPECT_EQ(plugin.UnserializeParams(chunk, 0), -1);
  EXPECT_DOUBLE_EQ(plugin.GetParam(0)->GetValue(), 0.75);
  EXPECT_DOUBLE_EQ(plugin.GetParam(1)->GetValue(), 0.5);
  const std::vector<std::string> notified{"change 0 Preset", "reflect 0 Preset", "change 1 Preset", "reflect 1 Preset"};
  EXPECT_EQ(plugin.events, notified) << "notified also on failure";
}

TEST(ParamBlock, StoredValuesAreConstrainedAndPositionsAdvance)
{
  RecordingPlugin plugin(TestConfig(2));
  plugin.GetParam(0)->Init(ParamKind::Double, "a", 0, 1, 0.01, 0);
  StateChunk chunk;
  chunk.AppendInt32(99); // something before the block
  chunk.AppendDouble(3.0);
  chunk.AppendDouble(0.5);
  // Start 4 plus two doubles of 8 bytes gives 20. ReadState below returns the same position, since
  // the default state is just this block.
  EXPECT_EQ(plugin.UnserializeParams(chunk, 4), 20);
  // 3.0 is limited to the parameter's range of 0 to 1.
  EXPECT_DOUBLE_EQ(plugin.GetParam(0)->GetValue(), 1.0);
  EXPECT_DOUBLE_EQ(plugin.GetParam(1)->GetValue(), 0.5);
  EXPECT_EQ(plugin.ReadState(chunk, 4), 20);
}

TEST(Presets, FirstEmptySlotBecomesDefaultOnce)
{
  RecordingPlugin plugin(TestConfig(1, 2));
  plugin.GetParam(0)->SetValue(0.5);
  EXPECT_STREQ(plugin.presets[0].name, "empty");
  plugin.FillFirstEmptyPreset();
  EXPECT_TRUE(plugin.presets[0].initialised);
  EXPECT_STREQ(plugin.presets[0].name, "Default");
  EXPECT_EQ(plugin.presets[0].state.Size(), 8);
  plugin.FillFirstEmptyPreset();
  // Each call fills one slot, the first that is not yet initialised, so the second call moves on
  // to slot 1.
  EXPECT_STREQ(plugin.presets[1].name, "Default");
  plugin.GetParam(0)->SetValue(0.0);
  plugin.FillFirstEmptyPreset(); // no empty slot left: nothing changes
  double stored = 0;
  plugin.presets[0].state.ReadDouble(0, stored);
  // Slot 0 still holds the value from its own fill, not the 0.0 set afterwards.
  EXPECT_DOUBLE_EQ(stored, 0.5);
  // Filling slots does not select them: the current preset stays 0 although slot 1 was filled
  // last.
  EXPECT_EQ(plugin.currentPresetIndex, 0);
}
