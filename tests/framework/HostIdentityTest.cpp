/*
 * Checks how a host's name is mapped to an id by a table search, and how a plug-in stores that id
 * once.
 */
#include "framework/HostIdentity.h"
#include "FrameworkDoubles.h"

#include <gtest/gtest.h>

TEST(IdentifyHost, FirstSubstringInTableOrderDecides)
{
  // Matching ignores case: "REAPER" and "reaper" both give the same host. An empty name, like one
  // without a table entry, gives 0.
  struct Case
  {
    const char* name;
    int32_t id;
  } cases[] = {
      {"REAPER", 1},
      {"Cubase 13", 3},
      {"WaveLab Elements 12", 32}, // before "wavelab"
      {"WaveLab Pro", 31},
      {"Ableton Live 12", 9},
      {"Bitwig Studio", 34},
      {"Example Host", 0},
      {"", 0},
      {"Live Cubase", 3},     // "cubase" comes before "live" in the table
      {"Olive Tracktion", 9}, // "live" wins over every later entry
      {"Reason Live", 9},
      {"Ardour 8", 28},
      {"Mixbus32C", 45},
      {"Blue Cat's VST Host", 44},
      {"VST3PluginTestHost", 27},
      {"My Standalone www", 24},
      {"www only", 35},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int32_t>(IdentifyHost(c.name)), c.id) << c.name;
}

TEST(IdentifyHost, LooksOnlyAtTheFirst255Characters)
{
  std::string name(255, 'x');
  EXPECT_EQ(IdentifyHost(name + "reaper"), HostId::Unknown);
  // 249 + 6 = 255, so the match ends on the last character looked at; above, it would begin one
  // past it.
  EXPECT_EQ(IdentifyHost(std::string(249, 'x') + "reaper"), HostId::Reaper);
}

TEST(SetHost, RecordsTheFirstHostOnly)
{
  RecordingPlugin plugin;
  plugin.SetHost("Cubase 13");
  EXPECT_EQ(plugin.IdentifiedHost(), 3);
  plugin.SetHost("REAPER");
  EXPECT_EQ(plugin.IdentifiedHost(), 3);
  // Both entries come from the first call; the second adds none.
  const std::vector<std::string> calls{"init for host", "host known"};
  EXPECT_EQ(plugin.events, calls);
}
