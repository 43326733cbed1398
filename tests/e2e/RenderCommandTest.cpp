// The renderer's options as they reach the render request.

#include "RenderCommand.h"

#include <gtest/gtest.h>

namespace
{

// Checks how the renderer's argument list becomes a command. Each test hands a list of strings and
// a fallback bundle path to ParseRenderCommand, then reads back the render request, the song
// paths, the output path and the error or help state. No song is opened or rendered, so the file
// names need not exist. Between them the tests cover options with separate values, values after an
// equals sign, operands, the precedence of errors and help, and the defaults.
TEST(RenderOptions, MapOntoTheRequest)
{
  RenderCommand c = ParseRenderCommand({"--tempo",
                                        "90.5",
                                        "--rate",
                                        "96000",
                                        "--block",
                                        "64",
                                        "--64",
                                        "--start",
                                        "-2",
                                        "--bars",
                                        "3",
                                        "--loop",
                                        "1:5",
                                        "--stop-after",
                                        "7",
                                        "--jump",
                                        "2:0.5",
                                        "--jump",
                                        "3:1",
                                        "--no-song-loop",
                                        "--no-final-stop",
                                        "--songs",
                                        "a.json,b.lnp",
                                        "--swap-every",
                                        "1.5",
                                        "--position-grid",
                                        "1920",
                                        "--jitter",
                                        "0.01",
                                        "--no-run-loop",
                                        "c.json"},
                                       "/default.vst3");
  ASSERT_TRUE(c.ok) << c.error;
  const RenderRequest& r = c.request;
  EXPECT_EQ(r.tempo, 90.5);
  EXPECT_EQ(r.sampleRate, 96000.0);
  EXPECT_EQ(r.blockSize, 64);
  EXPECT_TRUE(r.use64Bit);
  // A value may begin with a dash: -2 is read as the number for --start, not as another option.
  EXPECT_EQ(r.startBeat, -2.0);
  // --bars counts bars of four beats, so 3 bars give 12 beats.
  EXPECT_EQ(r.beats, 12.0);
  EXPECT_TRUE(c.beatsGiven);
  EXPECT_TRUE(r.hostLoop);
  EXPECT_EQ(r.loopStart, 1.0);
  EXPECT_EQ(r.loopEnd, 5.0);
  EXPECT_EQ(r.stopAfterBeats, 7.0);
  // --jump may be repeated. Both are kept in the order given, and the size is asserted first
  // because jumps[1] is read next.
  ASSERT_EQ(r.jumps.size(), 2u);
  EXPECT_EQ(r.jumps[1].afterBeats, 3.0);
  EXPECT_EQ(r.jumps[1].toBeat, 1.0);
  EXPECT_FALSE(r.loopSong);
  EXPECT_FALSE(r.stopAtEnd);
  EXPECT_EQ(r.swapEveryBeats, 1.5);
  EXPECT_EQ(r.positionGrid, 1920.0);
  EXPECT_EQ(r.positionJitter, 0.01);
  EXPECT_FALSE(r.runLoop);
  // The songs named by --songs and the operand c.json share one list, in command-line order.
  EXPECT_EQ(c.songPaths, (std::vector<std::string>{"a.json", "b.lnp", "c.json"}));
  EXPECT_EQ(c.outputPath, "a.mid"); // named after the first song, in the current folder
  EXPECT_EQ(r.bundlePath, getenv("LYRANEXUS_BUNDLE") ? getenv("LYRANEXUS_BUNDLE") : "/default.vst3");
}

TEST(RenderOptions, ValuesAfterEqualsAndOperandsAfterTheEndOfOptions)
{
  RenderCommand c = ParseRenderCommand({"--tempo=90", "-o", "-x.mid", "--", "--odd.lnp"}, "/b.vst3");
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.request.tempo, 90.0);
  EXPECT_EQ(c.outputPath, "-x.mid"); // a value is taken as it is
  EXPECT_EQ(c.songPaths, (std::vector<std::string>{"--odd.lnp"}));

  // The empty text after the equals sign counts as the value, so --64 is not taken in its place.
  EXPECT_EQ(ParseRenderCommand({"a.json", "--tempo=", "--64"}, "/b.vst3").error, "--tempo needs a number, not \"\"");
  // Arguments are judged from left to right: the unknown option comes before --help, so the error
  // wins. The next check reverses the two and help wins.
  EXPECT_TRUE(ParseRenderCommand({"a.json", "--frobnicate", "--help"}, "/b.vst3").error.find("unknown option") == 0);
  EXPECT_TRUE(ParseRenderCommand({"--help", "--frobnicate"}, "/b.vst3").help);
}

TEST(RenderOptions, Defaults)
{
  RenderCommand c = ParseRenderCommand({"songs/demo.json"}, "/b.vst3");
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.request.tempo, 120.0);
  EXPECT_EQ(c.request.sampleRate, 48000.0);
  EXPECT_EQ(c.request.blockSize, 512);
  EXPECT_FALSE(c.request.use64Bit);
  EXPECT_FALSE(c.beatsGiven); // the song's own length
  EXPECT_TRUE(c.request.loopSong);
  EXPECT_TRUE(c.request.stopAtEnd);
  EXPECT_EQ(c.request.positionGrid, 0.0);
  EXPECT_EQ(c.request.positionJitter, 0.0);
  EXPECT_TRUE(c.request.runLoop);
  // The folder is dropped and the extension replaced, so songs/demo.json gives demo.mid.
  EXPECT_EQ(c.outputPath, "demo.mid");
}

} // namespace
