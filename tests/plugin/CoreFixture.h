#pragma once
// A plug-in on the simulated platform for the core tests: a browser that
// records the scripts run in the page, the MIDI the player queues for the
// host, and the members the tests read.

#include "plugin/LyranexusVST.h"

#include "HostFrame.h"
#include "SongImage.h"
#include "platform/WindowSystem.h"
#include "platform/sim/Simulation.h"
#include "webview/WebView.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

inline bool operator==(const MidiMessage& a, const MidiMessage& b)
{
  return a.sampleOffset == b.sampleOffset && a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2;
}

inline void PrintTo(const MidiMessage& m, std::ostream* os)
{
  *os << "{" << m.sampleOffset << ", 0x" << std::hex << int(m.status) << std::dec << ", " << int(m.data1) << ", "
      << int(m.data2) << "}";
}

namespace coretest
{
// The page side: records every script, creates nothing.
class ScriptRecorder final : public WebViewBrowser
{
public:
  explicit ScriptRecorder(std::vector<std::string>& log) : scripts(log) {}
  platform::WindowHandle CreateBrowser(platform::WindowHandle parentWindow) override { return parentWindow; }
  void DestroyBrowser() override {}
  void SetBrowserBounds(float, float, float, float, float) override {}
  void SetBrowserVisible(bool) override {}
  void RunScript(const std::string& script, std::function<void(const std::string&)>) override
  {
    scripts.push_back(script);
  }
  void ShowHtml(const std::string&) override {}

private:
  std::vector<std::string>& scripts;
};

class CorePlugin : public LyranexusVST
{
public:
  // Takes what the player and the MIDI thru queued for the host.
  std::vector<MidiMessage> TakeMidi()
  {
    std::vector<MidiMessage> out(QueuedMidi(), QueuedMidi() + QueuedMidiCount());
    ClearQueuedMidi();
    return out;
  }

  // One block at the given host transport, as the binding renders it.
  std::vector<MidiMessage> Block(int32_t frames, double beat, bool playing, double tempo = 120.0,
                                 double samplePos = -1.0)
  {
    SetHostTransport(beat, playing, tempo, samplePos);
    if (int32_t(left.size()) < frames)
    {
      left.resize(size_t(frames));
      right.resize(size_t(frames));
    }
    double* outputs[2] = {left.data(), right.data()};
    RenderBlock(nullptr, outputs, frames);
    return TakeMidi();
  }

  // The transport the binding passes on before the block is rendered.
  void SetHostTransport(double beat, bool playing, double tempo, double samplePos = -1.0)
  {
    TransportInfo host = Transport();
    host.beatPos = beat;
    host.samplePos = samplePos;
    host.isPlaying = playing;
    host.tempo = tempo;
    SetTransport(host);
  }
  // The host's sample rate, the largest block left as it is.
  void SetRate(double rate) { SetUpProcessing(rate, BlockSize()); }

  // The page's MIDI, handled as the binding does at the start of a block.
  void HandlePageMidi()
  {
    MidiMessage message;
    while (TakeUiMidi(message))
      HandleMidiInput(message);
  }
  // For a processor that holds the page's notes back.
  using LyranexusVST::TakeUiMidi;

  bool Send(int32_t tag, const std::vector<uint8_t>& payload)
  {
    return ReceiveUiMessage(tag, -1, int32_t(payload.size()), payload.empty() ? nullptr : payload.data());
  }
  bool Send(int32_t tag, const std::string& text)
  {
    return ReceiveUiMessage(tag, -1, int32_t(text.size()), text.empty() ? nullptr : text.data());
  }

  std::vector<double> left, right;
};

// Collects what a player sends, for tests of the player on its own.
class MidiCollector final : public MidiSink
{
public:
  bool QueueMidiOut(const MidiMessage& message) override
  {
    midi.push_back(message);
    return true;
  }
  std::vector<MidiMessage> midi;
};

// The position report the page is sent.
inline std::string Position(const char* beat, int playing, const char* tempo)
{
  return std::string("if(typeof lnVstPosition==='function'){lnVstPosition(") + beat + "," + std::to_string(playing) +
         "," + tempo + ");}";
}

// The refcounted plug-in object, released rather than deleted.
struct Release
{
  void operator()(CorePlugin* plugin) const { plugin->release(); }
};

struct CoreFixture
{
  CoreFixture() : plugin(new CorePlugin)
  {
    plugin->AdoptBrowser(std::make_unique<ScriptRecorder>(scripts));
    plugin->SetRate(48000.0);
  }

  // Takes the scripts run so far.
  std::vector<std::string> TakeScripts()
  {
    std::vector<std::string> out;
    out.swap(scripts);
    return out;
  }

  // Opens the editor in a host frame and lets the page announce itself, as
  // the web app does once loaded; the scripts of the opening are dropped.
  void OpenEditorWithReadyPage()
  {
    plugin->AttachEditor(MakeHostFrame(sim, 1450, 750));
    plugin->Send(113, std::vector<uint8_t>{});
    TakeScripts();
  }

  // The last position report of the next idle tick, opening the editor first
  // if need be; empty when there is none.
  std::string TakePosition()
  {
    if (!editorOpened)
      OpenEditorWithReadyPage();
    editorOpened = true;
    plugin->IdleTick();
    std::string last;
    for (const std::string& script : TakeScripts())
      if (script.find("lnVstPosition(") != std::string::npos)
        last = script;
    return last;
  }

  // The state block as WriteState saves it, read back field by field.
  struct SavedState
  {
    std::string pageState;
    bool sync = false, loop = false;
    int32_t channel = 0;
    std::vector<uint8_t> song;
    int32_t width = 0, height = 0, zoom = 0;
    friend bool operator==(const SavedState&, const SavedState&) = default;
  };
  SavedState Saved() const
  {
    StateChunk chunk;
    plugin->WriteState(chunk);
    SavedState saved;
    int32_t version = 0, length = 0, sync = 0, loop = 0;
    int32_t pos = chunk.ReadInt32(0, version);
    pos = chunk.ReadInt32(pos, length);
    saved.pageState.resize(size_t(length));
    pos = chunk.ReadBytes(pos, length, saved.pageState.data());
    pos = chunk.ReadInt32(pos, sync);
    pos = chunk.ReadInt32(pos, loop);
    pos = chunk.ReadInt32(pos, saved.channel);
    pos = chunk.ReadInt32(pos, length);
    saved.song.resize(size_t(length));
    pos = chunk.ReadBytes(pos, length, saved.song.data());
    pos = chunk.ReadInt32(pos, saved.width);
    pos = chunk.ReadInt32(pos, saved.height);
    chunk.ReadInt32(pos, saved.zoom);
    saved.sync = sync != 0;
    saved.loop = loop != 0;
    return saved;
  }

  // Installs a song and lets the player adopt it (the adoption's releases are dropped).
  void LoadSong(double length, const std::vector<SongImageEvent>& events)
  {
    plugin->Send(110, MakeSongImage(length, events));
    plugin->Block(1, -100.0, false);
    plugin->IdleTick();
  }

  platform::sim::Simulation sim;
  std::vector<std::string> scripts;
  std::unique_ptr<CorePlugin, Release> plugin;
  bool editorOpened = false;
};

inline MidiMessage Msg(int32_t offset, int status, int data1, int data2)
{
  return MidiMessage{offset, uint8_t(status), uint8_t(data1), uint8_t(data2)};
}
} // namespace coretest
