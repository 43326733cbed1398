// The state stream the renderer restores: the state block, an empty
// parameter block and the bypass flag, little-endian.

#include "HostState.h"

#include <gtest/gtest.h>

namespace
{

TEST(HostState, Layout)
{
  std::vector<uint8_t> song = {'L', 'N', 'P', '1', 0xAA};
  HostStateOptions options;
  options.loopSong = false;
  options.bypassed = true;
  std::vector<uint8_t> want = {
      3,    0,    0, 0,                                      // block version
      0,    0,    0, 0,                                      // no page state
      1,    0,    0, 0,                                      // sync
      0,    0,    0, 0,                                      // loop off
      1,    0,    0, 0,                                      // channel
      5,    0,    0, 0, 'L',  'N',  'P', '1', 0xAA,          // the song
      0xAA, 0x05, 0, 0, 0xEE, 0x02, 0,   0,   100,  0, 0, 0, // 1450 x 750, zoom 100
      1,    0,    0, 0,                                      // bypassed
  };
  EXPECT_EQ(BuildHostState(song, options), want);
}

} // namespace
