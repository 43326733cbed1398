// The framework's base over the shared records: what the configuration record
// gives, the parameters' block in the state chunk, and the presets.

#include "FrameworkDoubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <utility>

// Covers what a plug-in derives from its configuration at construction: the counts of parameters
// and presets, the editor limits and the defaults in force before a host is known.
TEST(PluginConfigTest, BasesTakeWhatTheRecordGives)
{
  PluginConfig config = TestConfig(3, 2);
  config.minEditorWidth = 900; // swapped limits are repaired
  config.maxEditorWidth = 300;
  config.minEditorHeight = 800;
  config.maxEditorHeight = 200;
  // A null text in the record must not stop the construction.
  config.vendorName = nullptr;
  RecordingPlugin plugin(config);
  EXPECT_EQ(plugin.ParamCount(), 3);
  EXPECT_EQ(plugin.GetParam(3), nullptr);
  EXPECT_EQ(plugin.GetParam(-1), nullptr);
  EXPECT_EQ(plugin.Presets().size(), 2u);
  // The swapped limits act as 300 to 900 by 200 to 800, so 100 x 100 grows to 300 x 200 and 1000 x
  // 1000 shrinks to 900 x 800. The bindings are copies, which the call changes in place.
  for (auto [width, height, fitted] : {std::tuple{100, 100, std::pair{300, 200}}, {1000, 1000, std::pair{900, 800}}})
  {
    plugin.ConstrainEditorSize(width, height);
    EXPECT_EQ(std::pair(width, height), fitted);
  }
  EXPECT_EQ(plugin.EditorWidth(), 1450);
  // -1 means no host was set yet, which differs from 0 for a host that was not recognised.
  EXPECT_EQ(plugin.IdentifiedHost(), -1);
  EXPECT_EQ(plugin.MaxScriptLength(), 8192);
}

TEST(ParamBlock, HoldsEachRealValueAsALittleEndianDouble)
{
  RecordingPlugin plugin(TestConfig(2));
  plugin.GetParam(0)->SetValue(0.25);
  plugin.GetParam(1)->SetValue(1.0);
  StateChunk chunk;
  ASSERT_TRUE(plugin.SerializeParams(chunk));
  // 0.25 is 0x3FD0000000000000 and 1.0 is 0x3FF0000000000000, lowest byte first. The block has no
  // header or count, so a reader must know the number of parameters.
  const uint8_t expected[] = {0, 0, 0, 0, 0, 0, 0xD0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  ASSERT_EQ(chunk.Size(), 16);
  EXPECT_EQ(std::memcmp(chunk.Data(), expected, sizeof expected), 0);
  EXPECT_TRUE(plugin.WriteState(chunk)); // the default state is the same block
  // Writing appends to the chunk rather than replacing it: 16 bytes plus another 16.
  EXPECT_EQ(chunk.Size(), 32);
}

TEST(ParamBlock, WithoutParametersItIsEmptyAndReadingStillNotifies)
{
  struct NotifyCounter : RecordingPlugin
  {
    NotifyCounter() : RecordingPlugin(TestConfig(0)) {}
    void NotifyAllParamsChanged(ParamSource source) override { notified.push_back(source); }
    std::vector<ParamSource> notified;
  } plugin;
  StateChunk chunk;
  EXPECT_TRUE(plugin.SerializeParams(chunk));
  EXPECT_EQ(chunk.Size(), 0);
  // With nothing to read, the start position comes back unchecked, even 5 in an empty chunk or -1.
  // A result of -1 is therefore no proof of a failed read here.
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
  // Drops what the set-up recorded, so the comparison below sees only the read's notifications.
  plugin.events.clear();
  EXPECT_EQ(plugin.UnserializeParams(chunk, 0), -1);
  EXPECT_DOUBLE_EQ(plugin.GetParam(0)->GetValue(), 0.75);
  EXPECT_DOUBLE_EQ(plugin.GetParam(1)->GetValue(), 0.5);
  // Parameter 1 is announced too, although its value could not be read and stays at 0.5.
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
  // Reading starts after the 4-byte integer and takes two doubles: 4 + 2 * 8 = 20. The result is
  // the position where the next reader goes on.
  EXPECT_EQ(plugin.UnserializeParams(chunk, 4), 20);
  // The stored 3.0 lies above the maximum of 1 and is pulled back to it.
  EXPECT_DOUBLE_EQ(plugin.GetParam(0)->GetValue(), 1.0);
  EXPECT_DOUBLE_EQ(plugin.GetParam(1)->GetValue(), 0.5);
  EXPECT_EQ(plugin.ReadState(chunk, 4), 20);
}

TEST(Presets, FirstEmptySlotBecomesDefaultOnce)
{
  RecordingPlugin plugin(TestConfig(1, 2));
  plugin.GetParam(0)->SetValue(0.5);
  EXPECT_STREQ(plugin.Presets()[0].name, "empty");
  plugin.FillFirstEmptyPreset();
  EXPECT_TRUE(plugin.Presets()[0].initialised);
  EXPECT_STREQ(plugin.Presets()[0].name, "Default");
  // One parameter, one double: the slot holds the parameter block as it was when the slot was
  // filled.
  EXPECT_EQ(plugin.Presets()[0].state.Size(), 8);
  plugin.FillFirstEmptyPreset();
  EXPECT_STREQ(plugin.Presets()[1].name, "Default");
  // Changes the live value so that an unwanted third fill would show up as 0.0 in the first slot.
  plugin.GetParam(0)->SetValue(0.0);
  plugin.FillFirstEmptyPreset(); // no empty slot left: nothing changes
  double stored = 0;
  plugin.Presets()[0].state.ReadDouble(0, stored);
  EXPECT_DOUBLE_EQ(stored, 0.5);
}
