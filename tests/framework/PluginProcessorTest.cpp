/*
 * Checks the audio side of a plug-in: parsing the text that lists its channel configurations,
 * answering bus questions from the parsed layout, and moving samples through the default render
 * and bypass paths. A processor is built from such a text and an optional latency; the layout
 * fixes its channel and bus counts, while block size and sample rate arrive later through
 * SetUpProcessing. The bypass delay keeps samples between calls, so in those tests the order and
 * the sizes of the blocks matter.
 */
#include "framework/PluginProcessor.h"
#include "FrameworkDoubles.h"

#include <gtest/gtest.h>

TEST(ChannelIoSpec, ParsesConfigurationsAndMaxima)
{
  // Configurations are separated by spaces, inputs from outputs by a dash, and buses by dots. Each
  // maximum is taken on its own across the configurations: "2-2 1.1-2" gives 2 input channels from
  // either one, but 2 input buses from the second.
  struct Case
  {
    const char* text;
    size_t configs;
    int32_t maxIn, maxOut, maxInBuses, maxOutBuses;
  } cases[] = {
      {"0-2", 1, 0, 2, 0, 1},
      {"2-2 1.1-2", 2, 2, 2, 2, 1},
      {"*-2", 1, 0, 2, 1, 1}, // "*" adds a bus but counts -64 toward the channels
      {"", 0, 0, 0, 0, 0},
      {"1-1  2-2", 2, 2, 2, 1, 1},
      {"x-2", 1, 0, 2, 0, 1}, // not a number reads as 0: no bus
      {"2", 1, 2, 0, 1, 0},
      {"1.2147483647-99999999999", 1, 2147483647, 2147483647, 2, 1}, // saturates instead of wrapping
      {"0-*.-2147483647", 1, 0, 0, 0, 2},                            // a negative sum does not wrap either
  };
  for (const Case& c : cases)
  {
    const ChannelIoLayout layout = ParseChannelIoSpec(c.text);
    EXPECT_EQ(layout.configs.size(), c.configs) << c.text;
    EXPECT_EQ(layout.maxInputChannels, c.maxIn) << c.text;
    EXPECT_EQ(layout.maxOutputChannels, c.maxOut) << c.text;
    EXPECT_EQ(layout.maxInputBuses, c.maxInBuses) << c.text;
    EXPECT_EQ(layout.maxOutputBuses, c.maxOutBuses) << c.text;
  }
}

TEST(PluginProcessorTest, StereoOutputOnly)
{
  RecordingProcessor processor("0-2");
  EXPECT_EQ(processor.IoConfigs().size(), 1u);
  EXPECT_EQ(processor.InputChannelCount(), 0);
  EXPECT_EQ(processor.OutputChannelCount(), 2);
  EXPECT_EQ(processor.MaxBusCount(kBusInput), 0);
  EXPECT_EQ(processor.MaxBusCount(kBusOutput), 1);
  EXPECT_EQ(processor.MainInputChannelCount(), 0);
  // A match needs the same number of buses on both sides and the same channels in each. The result
  // is the index of the configuration, or -1: one channel, a second output bus or an unexpected
  // input bus all fail.
  EXPECT_EQ(processor.FindIoConfig({}, {2}), 0);
  EXPECT_EQ(processor.FindIoConfig({}, {1}), -1);
  EXPECT_EQ(processor.FindIoConfig({}, {2, 2}), -1);
  EXPECT_EQ(processor.FindIoConfig({2}, {2}), -1);
  EXPECT_EQ(processor.SampleRate(), 48000.0);
  EXPECT_EQ(processor.Transport().tempo, 120.0);
  // Defaults in force before any set-up call; the position of -1 cannot be mistaken for the start
  // of the song at 0.
  EXPECT_EQ(processor.Transport().samplePos, -1.0);
}

TEST(PluginProcessorTest, TwoConfigurationsReportTheLaterOnOnTies)
{
  RecordingProcessor processor("2-2 1.1-2");
  EXPECT_EQ(processor.InputChannelCount(), 2);
  // Starts at a value that is no valid index, so the check proves the call wrote to it.
  int32_t index = -7;
  EXPECT_EQ(processor.MaxBusCount(kBusInput, &index), 2);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(processor.MaxBusCount(kBusOutput, &index), 1);
  EXPECT_EQ(index, 1); // tie: the later configuration
  EXPECT_EQ(processor.MainInputChannelCount(), 2);
  // Two mono buses match only the second configuration, although a single stereo bus has the same
  // channel total.
  EXPECT_EQ(processor.FindIoConfig({1, 1}, {2}), 1);
}

TEST(PluginProcessorTest, AnyChannelCountInTheFirstConfiguration)
{
  RecordingProcessor processor("*-2 4-4");
  // -1 reports that the main input takes any number of channels. The total of 4 below comes from
  // the second configuration, because the wildcard adds no channels of its own.
  EXPECT_EQ(processor.MainInputChannelCount(), -1);
  EXPECT_EQ(processor.IoConfigs()[0].inputs[0].channelCount, BusSpec::kAnyChannels);
  EXPECT_EQ(processor.InputChannelCount(), 4);
  RecordingProcessor empty("");
  int32_t index = -7;
  EXPECT_EQ(empty.MaxBusCount(kBusOutput, &index), 0);
  // The index is written even when there is no configuration, so 0 here does not mean that
  // configuration 0 exists.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(empty.MainInputChannelCount(), 0);
}

TEST(PluginProcessorTest, BusNames)
{
  RecordingProcessor processor("0-2");
  // Naming depends on the bus count. A single bus gets the plain word, a pair of inputs becomes
  // Main and Aux, and otherwise the index is appended. Outputs have no special pair names. The
  // largest 32-bit index must be printed in full.
  struct Case
  {
    int32_t direction, index, count;
    const char* name;
  } cases[] = {
      {kBusInput, 0, 1, "Input"},
      {kBusInput, 0, 2, "Main"},
      {kBusInput, 1, 2, "Aux"},
      {kBusInput, 0, 3, "Input 0"},
      {kBusOutput, 0, 1, "Output"},
      {kBusOutput, 1, 2, "Output 1"},
      {kBusOutput, 2147483647, 3, "Output 2147483647"},
  };
  for (const Case& c : cases)
  {
    std::string name;
    processor.DescribeBus(c.direction, c.index, c.count, name);
    EXPECT_EQ(name, c.name);
  }
}

TEST(PluginProcessorTest, MidiThruAndQueueingAList)
{
  RecordingProcessor processor("0-2");
  // The default handling passes incoming MIDI straight to the output, with its sample offset
  // intact.
  processor.HandleMidiInput(MidiMessage{3, 0x90, 60, 100});
  ASSERT_EQ(processor.queued.size(), 1u);
  EXPECT_EQ(processor.queued[0].sampleOffset, 3);

  processor.queued.clear();
  // Makes the double refuse the middle message of the list. The overall result turns false, yet
  // the message after it must still be handed over, so a refusal may not end the loop.
  processor.refuseStatus = 0xB0;
  const MidiMessage list[] = {{0, 0x90, 1, 1}, {1, 0xB0, 2, 2}, {2, 0x80, 3, 3}};
  EXPECT_FALSE(processor.QueueMidiOutList(list, 3));
  EXPECT_EQ(processor.queued.size(), 3u) << "every message is offered";
  processor.refuseStatus = -1;
  EXPECT_TRUE(processor.QueueMidiOutList(list, 3));
  // The base has no SysEx output and says so by returning false.
  EXPECT_FALSE(processor.QueueSysexOut(SysexMessage{}));
}

TEST(PluginProcessorTest, DefaultRenderCopiesInputsAndZeroesTheRest)
{
  RecordingProcessor processor("1-2");
  double in[4] = {1, 2, 3, 4};
  // Filled with 9 so that a channel the render forgets to write stands out from one it zeroes.
  double out0[4] = {9, 9, 9, 9};
  double out1[4] = {9, 9, 9, 9};
  double* inputs[] = {in};
  double* outputs[] = {out0, out1};
  processor.RenderBlock(inputs, outputs, 4);
  EXPECT_EQ(std::vector<double>(out0, out0 + 4), std::vector<double>({1, 2, 3, 4}));
  // There is no second input to copy from, so this channel must be silenced.
  EXPECT_EQ(std::vector<double>(out1, out1 + 4), std::vector<double>(4, 0.0));
}

TEST(PluginProcessorTest, ResizeBlockBuffersOnlyWhenTheSizeChanges)
{
  RecordingProcessor processor("2-2");
  processor.SetUpProcessing(44100.0, 64);
  EXPECT_EQ(processor.SampleRate(), 44100.0);
  EXPECT_EQ(processor.BlockSize(), 64);
  ASSERT_EQ(processor.OutputChannel(1).scratch.size(), 64u);
  // The processing code reaches the samples through blockPointer, so it has to follow the scratch
  // buffer whenever that is resized.
  EXPECT_EQ(*processor.OutputChannel(1).blockPointer, processor.OutputChannel(1).scratch.data());
  const double* kept = processor.OutputChannel(1).scratch.data();
  processor.ResizeBlockBuffers(64);
  // The same size leaves the buffer where it was, so pointers taken earlier stay valid. After a
  // real change of size they must be fetched again.
  EXPECT_EQ(processor.OutputChannel(1).scratch.data(), kept);
  processor.ResizeBlockBuffers(32);
  EXPECT_EQ(processor.InputChannel(0).scratch.size(), 32u);
  EXPECT_EQ(processor.OutputChannel(1).scratch.size(), 32u);
  EXPECT_EQ(*processor.OutputChannel(1).blockPointer, processor.OutputChannel(1).scratch.data());
}

// A 3-sample latency: three zeros, then the input three samples late, also
// across block boundaries. The extra output channel is left alone.
TEST(PluginProcessorTest, BypassDelaysByTheLatencyAcrossBlocks)
{
  RecordingProcessor processor("1-2", 3);
  std::vector<double> heard;
  double next = 1.0;
  // Blocks both shorter and longer than the latency of 3. Twelve samples go in and twelve come
  // out, of which the first three are zeros; 10, 11 and 12 are still in the delay at the end.
  for (int block : {2, 4, 1, 5})
  {
    std::vector<double> in(static_cast<size_t>(block));
    for (double& s : in)
      s = next++;
    std::vector<double> out(static_cast<size_t>(block), -1.0);
    std::vector<double> spare(static_cast<size_t>(block), -7.0);
    double* inputs[] = {in.data()};
    double* outputs[] = {out.data(), spare.data()};
    processor.PassThroughBypassed(inputs, outputs, block);
    heard.insert(heard.end(), out.begin(), out.end());
    EXPECT_EQ(spare, std::vector<double>(static_cast<size_t>(block), -7.0));
  }
  const std::vector<double> expected{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(heard, expected);
}

TEST(PluginProcessorTest, BypassWithoutLatencyCopiesAndClears)
{
  RecordingProcessor processor("1-2");
  double in[3] = {1, 2, 3};
  double out0[3] = {9, 9, 9};
  double out1[3] = {9, 9, 9};
  double* inputs[] = {in};
  double* outputs[] = {out0, out1};
  processor.PassThroughBypassed(inputs, outputs, 3);
  EXPECT_EQ(std::vector<double>(out0, out0 + 3), std::vector<double>({1, 2, 3}));
  // Without latency the output that has no input is cleared, unlike the delayed path above, which
  // leaves it untouched.
  EXPECT_EQ(std::vector<double>(out1, out1 + 3), std::vector<double>(3, 0.0));
}

// A new latency starts the delay afresh: what it held is gone, and the
// input comes out the new number of samples late.
TEST(PluginProcessorTest, SetLatencySamplesResizesAndClearsTheDelay)
{
  RecordingProcessor processor("1-1", 3);
  double in[4] = {5, 6, 7, 8};
  double out[4] = {};
  double* inputs[] = {in};
  double* outputs[] = {out};
  processor.PassThroughBypassed(inputs, outputs, 2); // 5 and 6 wait in the delay
  processor.SetLatencySamples(2);
  EXPECT_EQ(processor.LatencySamples(), 2);
  // Feeds 7 and 8. The new delay of 2 is empty, so two zeros come out; had the old contents
  // survived, 5 or 6 would appear here.
  double* later[] = {in + 2};
  processor.PassThroughBypassed(later, outputs, 2);
  EXPECT_EQ(std::vector<double>(out, out + 2), std::vector<double>(2, 0.0));
  double* last[] = {in};
  processor.PassThroughBypassed(last, outputs, 2);
  // The samples fed in this call only push out the 7 and 8 of the call before.
  EXPECT_EQ(std::vector<double>(out, out + 2), std::vector<double>({7, 8}));
  processor.SetTailLength(0x7FFFFFFF);
  EXPECT_EQ(processor.TailLength(), 0x7FFFFFFF);
}
