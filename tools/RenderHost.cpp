#include "RenderHost.h"

#include "ByteStream.h"
#include "HostState.h"
#include "version.h"

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/common/pluginview.h" // the run-loop interfaces of Linux hosts
#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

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
// The host context: the SDK's host application, plus a run loop whose timers
// run on rendered time (Advance) instead of the wall clock.
class RenderHostContext : public Vst::HostApplication, public Linux::IRunLoop
{
public:
  // Without a run loop the context plays a host that offers none (such as a
  // headless session): the plug-in then never gets an idle tick.
  explicit RenderHostContext(bool withRunLoop) : offersRunLoop(withRunLoop) {}

  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    if (offersRunLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
    {
      addRef();
      *obj = static_cast<Linux::IRunLoop*>(this);
      return kResultOk;
    }
    return HostApplication::queryInterface(iid, obj);
  }
  // The SDK's host application is not reference-counted; this context is,
  // since the plug-in's run-loop timers may hold it past the render.
  uint32 PLUGIN_API addRef() override { return ++references; }
  uint32 PLUGIN_API release() override
  {
    uint32 left = --references;
    if (left == 0)
      delete this;
    return left;
  }

  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override
  {
    return kResultTrue; // no file descriptors to watch in an offline render
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kResultTrue; }

  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
  {
    if (handler == nullptr || milliseconds == 0)
      return kInvalidArgument;
    timers.push_back({handler, milliseconds, nowMs + static_cast<double>(milliseconds)});
    return kResultTrue;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
  {
    auto found = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
    if (found == timers.end())
      return kResultFalse;
    timers.erase(found);
    return kResultTrue;
  }

  // Moves rendered time on to `ms` and fires every timer that fell due, in
  // due order; returns the number of calls. A timer may register or
  // unregister timers (itself included) while it runs.
  int64_t Advance(double ms)
  {
    int64_t calls = 0;
    for (;;)
    {
      auto next =
          std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
      if (next == timers.end() || next->due > ms)
        break;
      nowMs = next->due;
      next->due += static_cast<double>(next->period);
      IPtr<Linux::ITimerHandler> handler = next->handler; // alive while it runs
      handler->onTimer();
      ++calls;
    }
    nowMs = ms;
    return calls;
  }

private:
  struct Timer
  {
    IPtr<Linux::ITimerHandler> handler;
    Linux::TimerInterval period = 0;
    double due = 0.0;
  };
  const bool offersRunLoop;
  std::atomic<uint32> references{1};
  std::vector<Timer> timers;
  double nowMs = 0.0;
};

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

std::string CheckSongImage(const std::vector<uint8_t>& image)
{
  if (image.size() < 4 || std::memcmp(image.data(), "LNP1", 4) != 0)
    return "not a song image (it must start with \"LNP1\")";
  if (image.size() < 16)
    return "a damaged song image: " + std::to_string(image.size()) + " bytes, shorter than its 16-byte header";
  uint32_t count = 0;
  double length = 0.0;
  std::memcpy(&count, image.data() + 4, 4);
  std::memcpy(&length, image.data() + 8, 8);
  if (16 + 12 * static_cast<uint64_t>(count) > image.size())
    return "a damaged song image: " + std::to_string(count) + " events announced, fewer present";
  if (!(length >= 0.0 && length <= 10000000.0))
    return "a damaged song image: its length is not from 0 to 10000000 beats";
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

RenderResult Render(const RenderRequest& r)
{
  RenderResult result;
  auto fail = [&](std::string message) {
    result.ok = false;
    result.error = std::move(message);
    return result;
  };

  if (std::string problem = CheckRenderSettings(r); !problem.empty())
    return fail(problem);
  if (r.songs.empty())
    return fail("no song to render");
  for (const RenderSong& song : r.songs)
    if (std::string problem = CheckSongImage(song.image); !problem.empty())
      return fail(song.name + ": " + problem);
  if (!std::filesystem::exists(r.bundlePath))
    return fail("no plug-in bundle at " + r.bundlePath + " (build the LyranexusVST target first)");

  // Load the module and create the plug-in, as a DAW does.
  std::string loadError;
  VST3::Hosting::Module::Ptr module = VST3::Hosting::Module::create(r.bundlePath, loadError);
  if (!module)
    return fail("cannot load the plug-in bundle " + r.bundlePath + ": " + loadError);
  const VST3::Hosting::PluginFactory& factory = module->getFactory();
  std::optional<VST3::Hosting::ClassInfo> classInfo;
  for (const auto& info : factory.classInfos())
    if (info.category() == kVstAudioEffectClass && info.name() == LnVersion::kProductName)
      classInfo = info;
  if (!classInfo)
    return fail("the bundle " + r.bundlePath + " offers no LyranexusVST class");

  IPtr<RenderHostContext> context = owned(new RenderHostContext(r.runLoop));
  IPtr<Vst::IComponent> component = factory.createInstance<Vst::IComponent>(classInfo->ID());
  if (!component)
    return fail("the plug-in could not be created");
  FUnknownPtr<Vst::IAudioProcessor> processor(component);
  if (!processor)
    return fail("the plug-in is not an audio processor");
  if (component->initialize(static_cast<Vst::IHostApplication*>(context.get())) != kResultOk)
    return fail("the plug-in did not initialise");

  bool processing = false;
  bool active = false;
  auto shutDown = [&] {
    if (processing)
      processor->setProcessing(false);
    if (active)
      component->setActive(false);
    component->terminate();
  };

  // The restored project: the first song, the chosen settings.
  HostStateOptions stateOptions;
  stateOptions.syncToHost = r.syncToHost;
  stateOptions.loopSong = r.loopSong;
  auto restore = [&](const RenderSong& song) {
    auto stream = owned(new render::ByteStream(BuildHostState(song.image, stateOptions)));
    return component->setState(stream) == kResultOk;
  };
  if (!restore(r.songs[0]))
  {
    shutDown();
    return fail(r.songs[0].name + ": the plug-in refused the state holding the song");
  }
  result.summary.songsLoaded = 1;

  Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
  Vst::SymbolicSampleSizes sampleSize = r.use64Bit ? Vst::kSample64 : Vst::kSample32;
  if (processor->setBusArrangements(nullptr, 0, &stereo, 1) != kResultTrue ||
      processor->canProcessSampleSize(sampleSize) != kResultTrue)
  {
    shutDown();
    return fail("the plug-in refused a stereo output or the sample size");
  }
  component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
  component->activateBus(Vst::kEvent, Vst::kInput, 0, true);
  component->activateBus(Vst::kEvent, Vst::kOutput, 0, true);
  Vst::ProcessSetup setup{Vst::kOffline, sampleSize, r.blockSize, r.sampleRate};
  if (processor->setupProcessing(setup) != kResultOk)
  {
    shutDown();
    return fail("the plug-in refused the processing set-up");
  }
  active = component->setActive(true) == kResultOk;
  processing = processor->setProcessing(true) == kResultOk;

  Vst::HostProcessData data;
  data.prepare(*component, r.blockSize, sampleSize);
  Vst::ParameterChanges inputChanges;
  Vst::EventList inputEvents;
  Vst::EventList outputEvents(kEventListCapacity);
  Vst::ProcessContext processContext{};
  data.inputParameterChanges = &inputChanges;
  data.inputEvents = &inputEvents;
  data.outputEvents = &outputEvents;
  data.processContext = &processContext;

  Transport transport;
  transport.beatsPerSample = r.tempo / 60.0 / r.sampleRate;
  transport.Restart(0, r.startBeat);

  // Points of rendered time at which something happens, in samples.
  const int64_t total = std::max<int64_t>(BeatsToSamples(r.beats, r), 1);
  std::optional<int64_t> stopSample;
  if (r.stopAfterBeats)
    stopSample = std::clamp<int64_t>(BeatsToSamples(*r.stopAfterBeats, r), 0, total);
  std::vector<std::pair<int64_t, double>> jumps;
  for (const RenderJump& j : r.jumps)
    jumps.emplace_back(BeatsToSamples(j.afterBeats, r), j.toBeat);
  std::stable_sort(jumps.begin(), jumps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int64_t> swaps;
  double swapEvery = r.swapEveryBeats > 0.0 ? r.swapEveryBeats : r.beats / static_cast<double>(r.songs.size());
  for (size_t k = 1; k < r.songs.size(); ++k)
    swaps.push_back(BeatsToSamples(swapEvery * static_cast<double>(k), r));
  size_t nextJump = 0, nextSwap = 0;

  // The position the host reports: from its sample counter, rounded and
  // jittered as asked (a generator that always starts the same way: renders repeat exactly).
  uint64_t jitterState = 0x9E3779B97F4A7C15ull;
  auto reportedBeat = [&](int64_t start) {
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
  };

  uint8_t counts[16][128] = {};
  auto processBlock = [&](int64_t start, int32 frames) {
    const double beat = reportedBeat(start);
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
    data.numSamples = frames;
    outputEvents.clear();
    processor->process(data);
    CollectEvents(outputEvents, start, result, counts);
    ++result.summary.blocks;
    result.summary.timerTicks += context->Advance(static_cast<double>(start + frames) * 1000.0 / r.sampleRate);
  };

  int64_t now = 0;
  while (now < total)
  {
    // What happens at this sample, before the block.
    while (nextSwap < swaps.size() && swaps[nextSwap] <= now)
    {
      const RenderSong& song = r.songs[++nextSwap];
      if (!restore(song))
      {
        shutDown();
        return fail(song.name + ": the plug-in refused the state holding the song");
      }
      ++result.summary.songsLoaded;
    }
    while (nextJump < jumps.size() && jumps[nextJump].first <= now)
      transport.Restart(now, jumps[nextJump++].second);
    if (stopSample && *stopSample <= now && transport.playing)
      transport.Stop(now);
    int64_t wrap = -1; // the first sample at or beyond the loop end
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

    // The block runs to the next point at most.
    int64_t end = std::min<int64_t>(now + r.blockSize, total);
    if (nextSwap < swaps.size())
      end = std::min(end, swaps[nextSwap]);
    if (nextJump < jumps.size())
      end = std::min(end, jumps[nextJump].first);
    if (stopSample && transport.playing)
      end = std::min(end, *stopSample);
    if (wrap > now)
      end = std::min(end, wrap);
    end = std::max(end, now + 1);
    processBlock(now, static_cast<int32>(end - now));
    now = end;
  }
  if (r.stopAtEnd)
  {
    if (transport.playing)
      transport.Stop(now);
    processBlock(now, r.blockSize);
    now += r.blockSize;
  }
  result.summary.samples = now;

  shutDown();
  data.unprepare();
  for (auto& channel : counts)
    for (uint8_t n : channel)
      result.summary.notesSounding += n;
  result.ok = true;
  return result;
}
