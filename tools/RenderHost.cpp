#include "RenderHost.h"

#include "HostState.h"
#include "HostStateStream.h"
#include "LoadedPlugin.h"

#include "core/SongImage.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

// The SDK's interfaces have no virtual destructor by design: objects are
// released through their reference count.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

using namespace Steinberg;

namespace
{

constexpr int32 kEventListCapacity = 65536; // far above what one block can carry

//------------------------------------------------------------------------
// The host transport: a position that moves at the tempo from a segment
// start, restarted by loop wraps and jumps; frozen while stopped.
struct Transport
{
  double beatsPerSample = 0.0;
  int64_t segmentSample = 0;
  double segmentBeat = 0.0;
  bool playing = true;

  double BeatAt(int64_t sample) const
  {
    return playing ? segmentBeat + static_cast<double>(sample - segmentSample) * beatsPerSample : segmentBeat;
  }
  void Restart(int64_t sample, double beat)
  {
    segmentSample = sample;
    segmentBeat = beat;
  }
  void Stop(int64_t sample)
  {
    segmentBeat = BeatAt(sample);
    segmentSample = sample;
    playing = false;
  }
};

int64_t BeatsToSamples(double beats, const RenderRequest& r)
{
  return std::llround(beats * 60.0 / r.tempo * r.sampleRate);
}

void CollectEvents(Vst::EventList& list, int64_t blockStart, RenderResult& result, uint8_t (&counts)[16][128])
{
  RenderSummary& s = result.summary;
  int32 count = list.getEventCount();
  if (count >= kEventListCapacity)
    s.eventListOverflow = true;
  for (int32 i = 0; i < count; ++i)
  {
    Vst::Event e{};
    if (list.getEvent(i, e) != kResultOk)
      continue;
    TimedMidi m;
    m.sample = blockStart + e.sampleOffset;
    auto velocity = [](float v) { return static_cast<uint8_t>(std::clamp<long>(std::lround(v * 127.0), 0, 127)); };
    if (e.type == Vst::Event::kNoteOnEvent)
      m = {m.sample, static_cast<uint8_t>(0x90 | (e.noteOn.channel & 0x0F)),
           static_cast<uint8_t>(e.noteOn.pitch & 0x7F), velocity(e.noteOn.velocity)};
    else if (e.type == Vst::Event::kNoteOffEvent)
      m = {m.sample, static_cast<uint8_t>(0x80 | (e.noteOff.channel & 0x0F)),
           static_cast<uint8_t>(e.noteOff.pitch & 0x7F), velocity(e.noteOff.velocity)};
    else if (e.type == Vst::Event::kLegacyMIDICCOutEvent)
    {
      const auto& cc = e.midiCCOut;
      auto c = static_cast<uint8_t>(cc.channel & 0x0F);
      auto v1 = static_cast<uint8_t>(cc.value & 0x7F);
      auto v2 = static_cast<uint8_t>(cc.value2 & 0x7F);
      if (cc.controlNumber < 128)
        m = {m.sample, static_cast<uint8_t>(0xB0 | c), cc.controlNumber, v1};
      else if (cc.controlNumber == Vst::kAfterTouch)
        m = {m.sample, static_cast<uint8_t>(0xD0 | c), v1, 0};
      else if (cc.controlNumber == Vst::kPitchBend)
        m = {m.sample, static_cast<uint8_t>(0xE0 | c), v1, v2};
      else if (cc.controlNumber == Vst::kCtrlProgramChange)
        m = {m.sample, static_cast<uint8_t>(0xC0 | c), v1, 0};
      else if (cc.controlNumber == Vst::kCtrlPolyPressure)
        m = {m.sample, static_cast<uint8_t>(0xA0 | c), v1, v2};
    }
    if (m.status == 0)
    {
      ++s.otherEvents; // system exclusive and the like: not part of the file
      continue;
    }

    uint8_t kind = m.status & 0xF0;
    uint8_t& sounding = counts[m.status & 0x0F][m.data1];
    if (kind == 0x90 && m.data2 != 0)
    {
      ++s.noteOns;
      if (sounding < 255)
        ++sounding;
    }
    else if (kind == 0x80 || kind == 0x90)
    {
      ++s.noteOffs;
      if (sounding > 0)
        --sounding;
    }
    else if (kind == 0xB0 && m.data1 == 64)
      ++s.sustainChanges;
    else
      ++s.otherEvents;
    result.events.push_back(m);
  }
}

} // namespace

std::string CheckSongImage(std::span<const uint8_t> head, uint64_t size)
{
  const std::string magic(kSongMagic, sizeof kSongMagic);
  if (head.size() < sizeof kSongMagic || std::memcmp(head.data(), kSongMagic, sizeof kSongMagic) != 0)
    return "not a song image (it must start with \"" + magic + "\")";
  if (head.size() < size_t(kSongHeaderBytes))
    return "a damaged song image: " + std::to_string(size) + " bytes, shorter than its " +
           std::to_string(kSongHeaderBytes) + "-byte header";
  uint32_t count = 0;
  double length = 0.0;
  std::memcpy(&count, head.data() + kSongCountOffset, sizeof count);
  std::memcpy(&length, head.data() + kSongLengthOffset, sizeof length);
  if (SongImageBytes(count) > size)
    return "a damaged song image: " + std::to_string(count) + " events announced, fewer present";
  if (!(length >= 0.0 && length <= kMaxSongBeat))
    return "a damaged song image: its length is not from 0 to " + std::to_string(static_cast<int64_t>(kMaxSongBeat)) +
           " beats";
  return {};
}

std::string CheckSongImage(const std::vector<uint8_t>& image)
{
  return CheckSongImage(image, image.size());
}

std::string CheckSong(const RenderSong& song, double& lengthBeats)
{
  uint8_t head[kSongHeaderBytes] = {};
  uint64_t size = song.image.size();
  if (!song.image.empty())
    std::memcpy(head, song.image.data(), std::min<size_t>(song.image.size(), sizeof head));
  if (!song.imageFile.empty())
  {
    std::ifstream file(song.imageFile, std::ios::binary | std::ios::ate);
    const std::streamoff end = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    file.seekg(0);
    file.read(reinterpret_cast<char*>(head), sizeof head);
    if (end < 0 || file.bad())
      return song.name + ": cannot read the song file";
    size = static_cast<uint64_t>(end);
  }
  if (std::string problem = CheckSongImage(std::span(head, std::min<uint64_t>(size, sizeof head)), size);
      !problem.empty())
    return song.name + ": " + problem;
  std::memcpy(&lengthBeats, head + kSongLengthOffset, sizeof lengthBeats);
  return {};
}

std::string CheckRenderSettings(const RenderRequest& r)
{
  if (!(r.sampleRate >= 8000.0 && r.sampleRate <= 768000.0))
    return "the sample rate must be from 8000 to 768000 Hz";
  if (r.blockSize < 1 || r.blockSize > 65536)
    return "the block size must be from 1 to 65536 frames";
  if (!(r.tempo >= 1.0 && r.tempo <= 1000.0))
    return "the tempo must be from 1 to 1000 beats per minute";
  if (!(r.beats > 0.0 && r.beats <= 1000000.0) || !std::isfinite(r.startBeat))
    return "the render length must be more than 0 and at most 1000000 beats, from a finite start";
  if (r.hostLoop && !(r.loopStart >= 0.0 && r.loopEnd - r.loopStart >= 2.0 * r.tempo / 60.0 / r.sampleRate &&
                      std::isfinite(r.loopEnd)))
    return "the host loop must start at 0 or later and end after its start";
  if (!(r.positionGrid >= 0.0 && r.positionGrid <= 1000000.0))
    return "the position grid must be from 0 (none) to 1000000 steps a beat";
  if (!(r.positionJitter >= 0.0 && r.positionJitter < 0.02))
    return "the position jitter must be from 0 to below 0.02 beats (the plug-in's jump threshold)";
  return {};
}

namespace
{

// What can be told wrong about a request before any plug-in is loaded.
std::string CheckRequest(const RenderRequest& r)
{
  if (std::string problem = CheckRenderSettings(r); !problem.empty())
    return problem;
  if (r.songs.empty())
    return "no song to render";
  for (const RenderSong& song : r.songs)
  {
    double length = 0.0;
    if (std::string problem = CheckSong(song, length); !problem.empty())
      return problem;
  }
  if (!std::filesystem::exists(r.bundlePath))
    return "no plug-in bundle at " + r.bundlePath + " (build the LyranexusVST target first)";
  return {};
}

// Hands the plug-in a project state holding the song and the chosen
// settings, as a loaded project would; empty when it took it.
std::string RestoreSong(LoadedPlugin& plugin, const RenderSong& song, const RenderRequest& r)
{
  HostStateOptions options;
  options.syncToHost = r.syncToHost;
  options.loopSong = r.loopSong;
  std::string error;
  IPtr<HostStateStream> stream = HostStateStream::Open(song, options, error);
  if (!stream)
    return error;
  if (plugin.Component().setState(stream) != kResultOk)
    return song.name + ": the plug-in refused the state holding the song";
  return {};
}

Vst::SymbolicSampleSizes SampleSize(const RenderRequest& r)
{
  return r.use64Bit ? Vst::kSample64 : Vst::kSample32;
}

// A stereo output, the event buses on, offline processing at the request's
// rate, block size and sample size, then active and processing; empty when
// the plug-in accepted it.
std::string StartProcessing(LoadedPlugin& plugin, const RenderRequest& r)
{
  Vst::IComponent& component = plugin.Component();
  Vst::IAudioProcessor& processor = plugin.Processor();
  Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
  if (processor.setBusArrangements(nullptr, 0, &stereo, 1) != kResultTrue ||
      processor.canProcessSampleSize(SampleSize(r)) != kResultTrue)
    return "the plug-in refused a stereo output or the sample size";
  component.activateBus(Vst::kAudio, Vst::kOutput, 0, true);
  component.activateBus(Vst::kEvent, Vst::kInput, 0, true);
  component.activateBus(Vst::kEvent, Vst::kOutput, 0, true);
  Vst::ProcessSetup setup{Vst::kOffline, SampleSize(r), r.blockSize, r.sampleRate};
  if (processor.setupProcessing(setup) != kResultOk)
    return "the plug-in refused the processing set-up";
  plugin.Start();
  return {};
}

// The points of rendered time at which something happens, in samples: the
// end, the host's stop, its jumps and the song swaps, each consumed in turn.
struct Timeline
{
  int64_t total = 0;
  std::optional<int64_t> stopSample;
  std::vector<std::pair<int64_t, double>> jumps; // sample, beat to continue from
  std::vector<int64_t> swaps;                    // the sample at which songs[k + 1] comes
  size_t nextJump = 0;
  size_t nextSwap = 0;

  explicit Timeline(const RenderRequest& r)
  {
    total = std::max<int64_t>(BeatsToSamples(r.beats, r), 1);
    if (r.stopAfterBeats)
      stopSample = std::clamp<int64_t>(BeatsToSamples(*r.stopAfterBeats, r), 0, total);
    for (const RenderJump& j : r.jumps)
      jumps.emplace_back(BeatsToSamples(j.afterBeats, r), j.toBeat);
    std::stable_sort(jumps.begin(), jumps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double swapEvery = r.swapEveryBeats > 0.0 ? r.swapEveryBeats : r.beats / static_cast<double>(r.songs.size());
    for (size_t k = 1; k < r.songs.size(); ++k)
      swaps.push_back(BeatsToSamples(swapEvery * static_cast<double>(k), r));
  }
};

// Applies the host's jumps and stop due at `now`, and wraps the transport at
// the end of the host's loop; returns the first sample at or beyond the loop
// end (-1 when no loop end lies ahead).
int64_t MoveTransport(Transport& transport, Timeline& timeline, const RenderRequest& r, int64_t now)
{
  while (timeline.nextJump < timeline.jumps.size() && timeline.jumps[timeline.nextJump].first <= now)
    transport.Restart(now, timeline.jumps[timeline.nextJump++].second);
  if (timeline.stopSample && *timeline.stopSample <= now && transport.playing)
    transport.Stop(now);
  int64_t wrap = -1;
  if (r.hostLoop && transport.playing && transport.segmentBeat < r.loopEnd)
  {
    double toEnd = (r.loopEnd - transport.segmentBeat) / transport.beatsPerSample;
    wrap = transport.segmentSample + static_cast<int64_t>(std::ceil(toEnd - 1e-7));
    if (wrap <= now)
    {
      transport.Restart(now, r.loopStart);
      toEnd = (r.loopEnd - r.loopStart) / transport.beatsPerSample;
      wrap = now + static_cast<int64_t>(std::ceil(toEnd - 1e-7));
    }
  }
  return wrap;
}

// The block from `now` runs to the next point of the timeline at most, and
// is never empty.
int64_t BlockEnd(int64_t now, const Timeline& timeline, const Transport& transport, int64_t wrap, int32_t blockSize)
{
  int64_t end = std::min<int64_t>(now + blockSize, timeline.total);
  if (timeline.nextSwap < timeline.swaps.size())
    end = std::min(end, timeline.swaps[timeline.nextSwap]);
  if (timeline.nextJump < timeline.jumps.size())
    end = std::min(end, timeline.jumps[timeline.nextJump].first);
  if (timeline.stopSample && transport.playing)
    end = std::min(end, *timeline.stopSample);
  if (wrap > now)
    end = std::min(end, wrap);
  return std::max(end, now + 1);
}

// The host's side of the process call: its buffers and event lists, the
// process context it fills for each block, and what it collected.
class BlockRunner
{
public:
  BlockRunner(LoadedPlugin& loaded, const RenderRequest& request) : plugin(loaded), r(request)
  {
    data.prepare(plugin.Component(), r.blockSize, SampleSize(r));
    data.inputParameterChanges = &inputChanges;
    data.inputEvents = &inputEvents;
    data.outputEvents = &outputEvents;
    data.processContext = &processContext;
  }

  // Processes `frames` from `start` under the transport, collects the events
  // the plug-in sent, and lets rendered time reach the block's end.
  void Process(int64_t start, int32 frames, const Transport& transport, RenderResult& result)
  {
    FillContext(start, transport);
    data.numSamples = frames;
    outputEvents.clear();
    plugin.Processor().process(data);
    CollectEvents(outputEvents, start, result, counts);
    ++result.summary.blocks;
    result.summary.timerTicks += plugin.Context().Advance(static_cast<double>(start + frames) * 1000.0 / r.sampleRate);
  }

  // Note-ons still without their release.
  int32_t NotesSounding() const
  {
    int32_t sounding = 0;
    for (const auto& channel : counts)
      for (uint8_t n : channel)
        sounding += n;
    return sounding;
  }

private:
  // The position the host reports: from its sample counter, rounded and
  // jittered as asked (a generator that always starts the same way: renders
  // repeat exactly).
  double ReportedBeat(int64_t start, const Transport& transport)
  {
    double beat = transport.BeatAt(start);
    if (r.positionGrid > 0.0)
      beat = std::round(beat * r.positionGrid) / r.positionGrid;
    if (r.positionJitter > 0.0 && transport.playing && start > transport.segmentSample)
    {
      jitterState = jitterState * 6364136223846793005ull + 1442695040888963407ull;
      const double unit = static_cast<double>(jitterState >> 11) / 9007199254740992.0; // [0, 1)
      beat += (2.0 * unit - 1.0) * r.positionJitter;
    }
    return beat;
  }

  void FillContext(int64_t start, const Transport& transport)
  {
    const double beat = ReportedBeat(start, transport);
    processContext.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid |
                           Vst::ProcessContext::kProjectTimeMusicValid | Vst::ProcessContext::kBarPositionValid |
                           Vst::ProcessContext::kCycleValid | Vst::ProcessContext::kContTimeValid;
    if (transport.playing)
      processContext.state |= Vst::ProcessContext::kPlaying;
    if (r.hostLoop)
      processContext.state |= Vst::ProcessContext::kCycleActive;
    processContext.sampleRate = r.sampleRate;
    processContext.projectTimeSamples = std::llround(transport.BeatAt(start) * 60.0 / r.tempo * r.sampleRate);
    processContext.continousTimeSamples = start;
    processContext.projectTimeMusic = beat;
    processContext.barPositionMusic = std::floor(beat / 4.0) * 4.0;
    processContext.cycleStartMusic = r.hostLoop ? r.loopStart : 0.0;
    processContext.cycleEndMusic = r.hostLoop ? r.loopEnd : 0.0;
    processContext.tempo = r.tempo;
    processContext.timeSigNumerator = 4;
    processContext.timeSigDenominator = 4;
  }

  LoadedPlugin& plugin;
  const RenderRequest& r;
  Vst::HostProcessData data;
  Vst::ParameterChanges inputChanges;
  Vst::EventList inputEvents;
  Vst::EventList outputEvents{kEventListCapacity};
  Vst::ProcessContext processContext{};
  uint64_t jitterState = 0x9E3779B97F4A7C15ull;
  uint8_t counts[16][128] = {};
};

} // namespace

RenderResult Render(const RenderRequest& r)
{
  // A failure keeps what was rendered up to it.
  RenderResult result;
  auto fail = [&](std::string message) {
    result.ok = false;
    result.error = std::move(message);
    return result;
  };

  if (std::string problem = CheckRequest(r); !problem.empty())
    return fail(std::move(problem));

  // Load the module and create the plug-in, as a DAW does; restore the
  // project holding the first song, then set processing up.
  std::string error;
  std::unique_ptr<LoadedPlugin> plugin = LoadedPlugin::Load(r.bundlePath, r.runLoop, error);
  if (!plugin)
    return fail(std::move(error));
  if (std::string problem = RestoreSong(*plugin, r.songs[0], r); !problem.empty())
    return fail(std::move(problem));
  result.summary.songsLoaded = 1;
  if (std::string problem = StartProcessing(*plugin, r); !problem.empty())
    return fail(std::move(problem));

  BlockRunner runner(*plugin, r);
  Timeline timeline(r);
  Transport transport;
  transport.beatsPerSample = r.tempo / 60.0 / r.sampleRate;
  transport.Restart(0, r.startBeat);

  int64_t now = 0;
  while (now < timeline.total)
  {
    // What happens at this sample, before the block.
    while (timeline.nextSwap < timeline.swaps.size() && timeline.swaps[timeline.nextSwap] <= now)
    {
      if (std::string problem = RestoreSong(*plugin, r.songs[++timeline.nextSwap], r); !problem.empty())
        return fail(std::move(problem));
      ++result.summary.songsLoaded;
    }
    const int64_t wrap = MoveTransport(transport, timeline, r, now);
    const int64_t end = BlockEnd(now, timeline, transport, wrap, r.blockSize);
    runner.Process(now, static_cast<int32>(end - now), transport, result);
    now = end;
  }
  if (r.stopAtEnd)
  {
    // The user presses stop at the end of the bounce: one more block.
    if (transport.playing)
      transport.Stop(now);
    runner.Process(now, r.blockSize, transport, result);
    now += r.blockSize;
  }
  result.summary.samples = now;
  result.summary.notesSounding = runner.NotesSounding();
  result.ok = true;
  return result;
}
