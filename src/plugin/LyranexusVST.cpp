#include "plugin/LyranexusVST.h"

#include "platform/ClockService.h"
#include "platform/InputService.h"
#include "platform/WindowSystem.h"
#include "plugin/StrictJson.h"
#include "version.h"
#include "webview/EmbeddedBrowser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kFallbackSampleRate = 44100.0;
constexpr double kFallbackTempo = 120.0;

// Page message tags.
enum PageTag : int32_t
{
  kTagDragChord = 101,
  kTagDragDesktopFile = 102,
  kTagUiScale = 103,
  kTagExportFile = 105,
  kTagSong = 110,
  kTagPageState = 111,
  kTagSettings = 112,
  kTagPageReady = 113,
  kTagPreviewStart = 114,
  kTagPreviewStop = 115,
  kTagResizeDrag = 116,
};

} // namespace

// The page message that carries the largest song must get through.
static_assert(WebView::kMaxPageMessageBytes > 4 * ((size_t(LyranexusVST::kMaxSongBytes) + 2) / 3) + 1024);

PluginConfig LyranexusVST::Configuration()
{
  PluginConfig config;
  config.paramCount = 0;
  config.presetCount = 1;
  config.channelIoSpec = "0-2";
  config.pluginName = LnVersion::kProductName;
  config.productName = LnVersion::kProductName;
  config.vendorName = LnVersion::kVendorName;
  config.packedVersion = LnVersion::kPacked;
  config.uniqueId = FourCharCode("Lnx1");
  config.vendorId = FourCharCode("Lnxs");
  config.latencySamples = 0;
  config.acceptsMidiInput = true;
  config.producesMidiOutput = true;
  config.supportsMpe = false;
  config.reservedFlag = true;
  config.pluginKind = PluginKind::Instrument;
  config.hasEditor = true;
  config.editorWidth = 1450;
  config.editorHeight = 750;
  config.minEditorWidth = 483;
  config.maxEditorWidth = 4350;
  config.minEditorHeight = 250;
  config.maxEditorHeight = 2250;
  config.hostCanResizeEditor = true;
  config.reservedText1 = "";
  config.reservedText2 = "";
  return config;
}

namespace
{

int32_t ReadLE32(const uint8_t* p)
{
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

// "temps" or "bpm" of a preview request: the fallback when absent, nothing
// when present but not a number.
bool ReadPreviewNumber(const nlohmann::json& object, const char* key, double fallback, double& out)
{
  const auto it = object.find(key);
  if (it == object.end())
  {
    out = fallback;
    return true;
  }
  if (!it->is_number())
    return false;
  out = it->get<double>();
  return true;
}
} // namespace

LyranexusVST::LyranexusVST() : Vst3Plugin(Configuration()), player(*this)
{
  // The embedded browser exists from the start; it creates its engine only
  // when the editor first opens.
  AdoptBrowser(std::make_unique<EmbeddedBrowser>(*this));

  // When the browser is ready: the connection page first, then a layout at
  // the current editor size.
  SetEditorReady([this] {
    ShowConnectionPage();
    ResizeEditorWindow(EditorWidth(), EditorHeight());
  });

  // The resize drag and the state restore work within these limits; the
  // default size stays 1450 x 750.
  SetEditorSizeLimits(kEditorMinWidth, kEditorMaxWidth, kEditorMinHeight, kEditorMaxHeight);
  SetMaxScriptLength(kMaxScriptLength);

  // The "Default" preset holds the state as it is right now.
  FillFirstEmptyPreset();
}

LyranexusVST::~LyranexusVST()
{
  // First, so that no idle tick reaches a half-destroyed object.
  StopIdleTimer();

  delete pendingSong.exchange(nullptr);
  FreeRetiredSongs();
  delete player.DropSong();

  if (browserCreated)
    DestroyBrowser();
  RemoveExportedFiles();
  auto& windows = platform::Windows();
  if (HostWindow != nullptr)
    windows.Destroy(HostWindow);
  if (ParkingWindow != nullptr)
    windows.Destroy(ParkingWindow);
  HostWindow = ParkingWindow = nullptr;
}

// UI thread. True for every tag of the page protocol, whether or not its
// payload passed the checks; a payload that fails them changes nothing.
bool LyranexusVST::ReceiveUiMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize, const void* data)
{
  const auto* bytes = static_cast<const uint8_t*>(data);
  const bool present = bytes != nullptr && dataSize > 0;
  const int32_t size = present ? dataSize : 0;
  auto payloadText = [&] {
    return present ? std::string(reinterpret_cast<const char*>(bytes), size_t(size)) : std::string();
  };

  switch (msgTag)
  {
  case kTagDragChord:
    if (present)
      DragChordFile(bytes, size < 32 ? size : 32);
    return true;

  case kTagDragDesktopFile:
  {
    // The name ends at the first zero byte.
    const auto* end = present ? static_cast<const uint8_t*>(std::memchr(bytes, 0, size_t(size))) : nullptr;
    const int32_t length = end != nullptr ? int32_t(end - bytes) : size;
    if (length > 0)
      DragDesktopFile(bytes, length);
    return true;
  }

  case kTagUiScale:
    if (present && size == 4)
      SetUiScale(ReadLE32(bytes));
    return true;

  case kTagExportFile:
    if (present && size >= 3)
    {
      const int32_t nameLength = int32_t(bytes[0]) | (int32_t(bytes[1]) << 8);
      if (nameLength + 2 < size)
        ExportFileAndDrag(bytes, size);
    }
    return true;

  case kTagSong: InstallSong(bytes, size); return true;

  case kTagPageState:
  {
    if (size > kMaxPageStateBytes)
      return true; // refused unread, like any state that is not one
    std::string text = payloadText();
    if (ParseJsonObject(text))
    {
      std::lock_guard lock(stateMutex);
      pageState = std::move(text); // as received, not re-serialised
    }
    return true;
  }

  case kTagSettings: ApplySettings(payloadText()); return true;

  case kTagPageReady:
    pageReady = true;
    statePending.exchange(false);
    PushStateToPage();
    return true;

  case kTagPreviewStart:
  {
    const auto request = ParseJsonObject(payloadText());
    double startBeat = 0.0;
    double tempo = 120.0;
    // A "temps" or "bpm" that is not a number makes the request malformed.
    if (request && ReadPreviewNumber(*request, "temps", 0.0, startBeat) &&
        ReadPreviewNumber(*request, "bpm", 120.0, tempo))
    {
      // The parameters before the command, so the audio thread finds them.
      previewStartBeat.exchange(startBeat);
      previewTempoRequest.exchange(tempo);
      previewCommand.exchange(PreviewCommand::Start);
    }
    return true;
  }

  case kTagPreviewStop: previewCommand.exchange(PreviewCommand::Stop); return true;

  case kTagResizeDrag:
    if (HostWindow != nullptr && editorOpen)
      BeginResizeDrag();
    return true;

  default: return false;
  }
}

// UI thread. Install a song image from the page: decoded here, adopted by the
// audio thread at its next block.
bool LyranexusVST::InstallSong(const uint8_t* data, int32_t size)
{
  // A larger image could be stored but never restored from the project.
  if (size > kMaxSongBytes)
    return false;
  std::unique_ptr<Song> song = DecodeSong(data, size);
  if (!song)
    return false;
  {
    std::lock_guard lock(stateMutex);
    songBytes = song->raw;
  }
  PublishSong(std::move(song));
  return true;
}

// UI thread or the host's state thread.
void LyranexusVST::PublishSong(std::unique_ptr<Song> song)
{
  FreeRetiredSongs();
  // A song the audio thread has not taken yet is ours to delete.
  delete pendingSong.exchange(song.release());
}

void LyranexusVST::FreeRetiredSongs()
{
  std::lock_guard lock(retiredSongsMutex);
  Song* song = nullptr;
  while (retiredSongs.Pop(song))
    delete song;
}

// Audio thread: no lock, no allocation, no I/O. The songs arrive through
// pendingSong and leave through retiredSongs; other threads allocate and free
// them.
void LyranexusVST::RenderBlock(double** inputs, double** outputs, int32_t frameCount)
{
  // 1. The plug-in makes no sound.
  if (outputs != nullptr && frameCount > 0)
  {
    int32_t connected = 0;
    for (int32_t i = 0; i < OutputChannelCount(); ++i)
      connected += OutputChannel(i).connected ? 1 : 0;
    for (int32_t i = 0; i < connected; ++i)
      if (outputs[i] != nullptr)
        std::fill_n(outputs[i], frameCount, 0.0);
  }

  // 2. Take over a new song when there is room to retire the playing one
  //    (on this thread the ring's count is never below the truth). The
  //    audio thread never frees a song.
  if (retiredSongs.Count() < retiredSongs.capacity)
  {
    if (Song* incoming = pendingSong.exchange(nullptr, std::memory_order_acq_rel))
    {
      if (Song* previous = player.Adopt(incoming))
        retiredSongs.Push(previous);
    }
  }

  // 3. Preview mailbox.
  switch (previewCommand.exchange(PreviewCommand::None, std::memory_order_acq_rel))
  {
  case PreviewCommand::Start:
    player.StartPreview(previewStartBeat.load(std::memory_order_acquire),
                        previewTempoRequest.load(std::memory_order_acquire));
    break;
  case PreviewCommand::Stop: player.StopPreview(); break;
  default: break;
  }

  // 4. Block parameters, with fall-backs for a host that gives nonsense. A
  //    position or tempo that is not a finite number is no position at all.
  Player::Block block;
  const double rate = SampleRate();
  const TransportInfo& host = Transport();
  block.sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : kFallbackSampleRate;
  block.tempo = host.tempo > 0.0 ? host.tempo : kFallbackTempo;
  block.position = host.beatPos;
  block.positionKnown = std::isfinite(block.position) && std::isfinite(block.tempo);
  block.samplePosition = std::isfinite(host.samplePos) ? host.samplePos : -1.0;
  block.playing = host.isPlaying;
  block.syncToHost = syncToHost.load(std::memory_order_acquire);
  block.loop = loopSong.load(std::memory_order_acquire);
  block.frameCount = frameCount;

  // 5. For the page, which is never sent a number that is not one.
  if (block.positionKnown)
  {
    hostBeat.store(block.position, std::memory_order_release);
    hostTempo.store(block.tempo, std::memory_order_release);
  }
  hostPlaying.store(block.playing, std::memory_order_release);

  player.Render(block);
}

// Processing set-up or switch-off; never overlaps RenderBlock.
void LyranexusVST::ResetProcessing()
{
  player.Forget();
}

// UI thread. The browser holds the keyboard focus, so a space bar typed in
// the page is re-posted to HostWindow, where the host's message loop sees it
// (play/stop). Key repeat within a second is swallowed.
bool LyranexusVST::HandleKeyDown(const KeyPress& keyPress)
{
  if (keyPress.virtualKey != platform::kVkSpace || !keyFromPage)
    return false;

  const uint64_t now = platform::Clock().TickCount();
  if (spaceHeld && now - spaceTick < 1000)
  {
    spaceTick = now;
    return true;
  }
  spaceHeld = true;
  spaceTick = now;

  auto& windows = platform::Windows();
  if (HostWindow != nullptr && windows.PassKeyToHost(HostWindow, platform::kVkSpace, true))
    windows.PassKeyToHost(HostWindow, platform::kVkSpace, false);
  return true;
}

bool LyranexusVST::HandleKeyUp(const KeyPress& keyPress)
{
  if (keyPress.virtualKey == platform::kVkSpace && keyFromPage)
    spaceHeld = false;
  return false;
}
