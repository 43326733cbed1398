#pragma once
// The plug-in: a MIDI companion of the web app shown in its editor. It plays
// the song the page sends in time with the host, keeps the page's state in the
// host project, feeds the page the transport and incoming MIDI, and carries
// out the page's export, drag and window requests.
//
// One class over several source files, one per concern:
//   LyranexusVST.cpp   construction, page-message dispatch, space-bar forwarding
//   Song.cpp           the song image (DecodeSong)
//   ProjectState.cpp   the state block, settings and the state call to the page
//   IdleFeedback.cpp   MIDI thru and the idle tick's feedback to the page
//   PluginWindow.cpp, Navigation.cpp, FileExport.cpp: window, navigation, export
// The transport-locked player keeps its audio-thread state in its own object
// (Player.h); RenderBlock hands it songs, preview requests and the transport.
//
// The path of a page message, a song (tag 110) for example, to the host:
//   page             IPlugSendMsg({"msg":"SAMFUI","msgTag":110,"data":<base64>})
//   engine           WebView2 (platform/win32/Win32BrowserEngine.cpp) or Chromium
//                    (platform/linux/ChromiumBrowserEngine.cpp) raises the
//                    page's web message
//   embedded browser webview/EmbeddedBrowser.cpp refuses it over the size cap,
//                    defers it to the UI thread and calls OnPageMessage
//   bridge           plugin/Navigation.cpp notes a key message (the space
//                    bar); bridge/WebViewEditorDelegate.cpp decodes it
//                    (bridge/PageMessage.cpp) into ForwardUiTaggedMessage,
//                    which framework/PluginApiBase.cpp passes to ReceiveUiMessage
//   plug-in          LyranexusVST.cpp dispatches the tag; Song.cpp decodes the
//                    image; the song waits in pendingSong for the audio thread
//   player           RenderBlock adopts it; Player.cpp renders the block's span
//                    into a MidiSink, the binding's output queue
//                    (vst3/Vst3ProcessorBase.cpp)
//   VST3 output      vst3/Vst3Processing.cpp turns the queue into events on the
//                    "MIDI Output" bus after the block
//
// Threads: UI is the host's main thread, audio its processing thread. Between
// them only atomics, SPSC rings and songs handed over by pointer exchange;
// stateMutex is held only while copying pageState and songBytes, and
// retiredSongsMutex only by threads other than the audio thread.

// First: it must precede every other VST3 SDK header.
#include "vst3/Vst3Plugin.h"

#include "core/MidiMessage.h"
#include "core/SpscRing.h"
#include "core/StateChunk.h"
#include "platform/Platform.h"
#include "platform/WindowSystem.h"
#include "plugin/Player.h"
#include "plugin/Song.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class LyranexusVST : public Vst3Plugin
{
public:
  // Song images larger than this are refused at intake: the state block can
  // only restore songs up to this size.
  static constexpr int32_t kMaxSongBytes = kMaxSongImageBytes;
  // The page's state (tag 111) is refused above this size. Its restore
  // script is the base64 of the state plus about 100 bytes, 4/3 of it here
  // (44.7 MB): Chromium drops a DevTools command over 100 MiB, and with it
  // the editor, so the script must stay well under that.
  static constexpr int32_t kMaxPageStateBytes = 0x2000000; // 32 MiB
  // The longest restore script, for a state at the cap (the settings and
  // the version take under 100 bytes): WebView2 carries it to the page as
  // UTF-16, two bytes a character, across an IPC message of at most 128 MiB.
  static constexpr int64_t kMaxRestoreScriptLength = (int64_t(kMaxPageStateBytes) + 100 + 2) / 3 * 4 + 64;
  static_assert(kMaxRestoreScriptLength < 100 * 1024 * 1024 && kMaxRestoreScriptLength * 2 < 128 * 1024 * 1024);
  // Scripts into the page may carry a whole project state.
  static constexpr int32_t kMaxScriptLength = 0x2000000;
  // The editor sizes the resize drag and the state restore accept.
  static constexpr int32_t kEditorMinWidth = 640;
  static constexpr int32_t kEditorMaxWidth = 6000;
  static constexpr int32_t kEditorMinHeight = 420;
  static constexpr int32_t kEditorMaxHeight = 4000;

  // The configuration record the plug-in hands to its framework bases.
  static PluginConfig Configuration();

  LyranexusVST();
  ~LyranexusVST() override;

  // Page messages (UI thread).
  bool ReceiveUiMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize, const void* data) override;
  bool HandleKeyDown(const KeyPress& keyPress) override;
  bool HandleKeyUp(const KeyPress& keyPress) override;
  void ForwardUiMidi(const MidiMessage& message) override;

  // Project state (the host's save/load thread). ReadState takes the state
  // block, or a bare parameter block that ends exactly at the chunk's end;
  // anything else is refused (-1) with nothing applied.
  bool WriteState(StateChunk& chunk) override;
  int32_t ReadState(const StateChunk& chunk, int32_t startPos) override;

  // Every 50 ms on the UI thread.
  void IdleTick() override;

  // Audio thread: no lock, no allocation, no I/O.
  void RenderBlock(double** inputs, double** outputs, int32_t frameCount) override;
  void HandleMidiInput(const MidiMessage& message) override;
  // Processing set-up or switch-off; never overlaps RenderBlock.
  void ResetProcessing() override;

private:
  // ---- Project state (UI thread) ----
  void PushStateToPage();
  void ApplySettings(const std::string& text);
  // Tag 110: decodes and publishes a song; false when the image is refused.
  bool InstallSong(const uint8_t* data, int32_t size);
  // Hands a decoded song to the audio thread, after freeing the songs it has
  // replaced: a song change takes effect without an idle tick.
  void PublishSong(std::unique_ptr<Song> song);
  // Frees the songs the audio thread has replaced (any non-audio thread).
  void FreeRetiredSongs();

  // ---- Members ----
  // Idle feedback: MIDI from the audio thread for the page, and the page's
  // own notes waiting to be recognised when they come back.
  SpscRing<MidiMessage, 512> incomingMidi; // audio -> UI
  SpscRing<MidiMessage, 256> uiNoteEcho;   // UI -> audio

  // Songs change hands by pointer exchange only; the object owns them all.
  // Replaced songs wait in a ring for a non-audio thread to free them: every
  // publication frees them first, so at most two are ever waiting and the
  // audio thread never has to hold a new song back for want of room.
  std::atomic<Song*> pendingSong{nullptr}; // UI, state restore -> audio
  SpscRing<Song*, 4> retiredSongs;         // audio -> UI, state restore
  std::mutex retiredSongsMutex;            // one consumer of retiredSongs at a time

  // Settings ("sync", "boucle", "canal").
  std::atomic<bool> syncToHost{true};
  std::atomic<bool> loopSong{true};
  std::atomic<int32_t> midiChannel{1}; // stored for the page; the player never reads it

  // Preview mailbox: the UI writes the start beat and tempo before the command.
  enum class PreviewCommand : int32_t
  {
    None = 0,
    Start = 1,
    Stop = 2,
  };
  std::atomic<PreviewCommand> previewCommand{PreviewCommand::None};
  std::atomic<double> previewStartBeat{0.0};
  std::atomic<double> previewTempoRequest{120.0};

  // The song player's own state, audio thread only.
  Player player;

  // The last block's transport, for the page.
  std::atomic<double> hostBeat{0.0};
  std::atomic<double> hostTempo{120.0};
  std::atomic<bool> hostPlaying{false};

  // The last position report (UI only).
  double lastSentBeat = -1e9;
  double lastSentTempo = -1.0;
  bool lastSentPlaying = false;
  int32_t ticksSinceSent = 0;

  // Project state kept for the page.
  std::mutex stateMutex;
  std::string pageState;          // under stateMutex
  std::vector<uint8_t> songBytes; // under stateMutex
  std::atomic<bool> statePending{false};
  bool pageReady = false;           // UI only
  std::atomic<float> uiScale{1.0f}; // page zoom, 0.5 .. 2.0; also saved and loaded with the state

  // Space-bar forwarding (UI only).
  bool spaceHeld = false;
  uint64_t spaceTick = 0;

  // ======================================================================
  // Window and scaling (UI thread)
  // ======================================================================
public:
  platform::WindowHandle AttachEditor(platform::WindowHandle parentWindow) override;
  void DetachEditor() override;
  void ApplyHostSize(int32_t width, int32_t height) override;
  // The host's scale for the editor (IPlugViewContentScaleSupport): from
  // then on it, not the screen, decides the scale.
  void SetContentScale(float scale) override;
  // The browser died: the next AttachEditor makes a new one.
  void OnBrowserStopped() override;
  // The plug-in module's instance, under which the window classes are
  // registered: the module entry records it when the host loads the module.
  static void SetPluginModule(platform::ModuleHandle module) { pluginModule = module; }

private:
  // Null until the module entry sets it: the host executable's module.
  static inline platform::ModuleHandle pluginModule = nullptr;

  void ResizeEditorWindow(int32_t width, int32_t height);
  // The screen's scale where the editor opens (its DPI over 96); 1.0 when unknown.
  double DpiScale(platform::WindowHandle window);
  // Puts the editor at `scale`: the size, in pixels, is changed by the ratio
  // to the scale it was at (the designed size at 1.0), and the host is asked
  // for it.
  void ApplyEditorScale(double scale);
  // The size at `scale` (within the screen's work area) and the limits at
  // it; stored, nothing asked of the host.
  void ScaleEditor(double scale, int32_t& width, int32_t& height);
  // Cuts a size to the screen's work area, never below the minimum at the
  // current scale.
  void FitToScreen(int32_t& width, int32_t& height);
  void PrepareEditorView() override;
  void SetUiScale(int32_t percent);
  void BeginResizeDrag();
  void WindowIdleDuties();
  // The resize drag's 16 ms timer: follows the cursor until the primary
  // button is up.
  void ResizeDragTick();
  platform::WindowHandle HostWindow = nullptr;
  platform::WindowHandle ParkingWindow = nullptr;
  // Shown in the host's window when it refused HostWindow (SetParent),
  // until the editor closes.
  platform::WindowHandle refusedNotice = nullptr;
  // Where HostWindow was on the screen at the last idle tick.
  std::optional<platform::Point> lastScreenOrigin;
  bool browserCreated = false;
  bool browserStopped = false; // it died or never came; the next attach makes a new one
  bool editorOpen = false;
  bool resizeDragActive = false;
  platform::Point dragStartCursor;
  int32_t dragStartWidth = 0;
  int32_t dragStartHeight = 0;
  int32_t relayoutCountdown = 0;
  // The editor's size (EditorWidth, EditorHeight) is in the host's pixels, at
  // this scale of its designed size; the state stores the designed size.
  std::atomic<double> editorScale{1.0}; // also read by the state's save and load
  bool hostGaveScale = false;
  bool hostMissedSize = false; // a new size the host could not take yet

  // ======================================================================
  // Start address and navigation (UI thread)
  // ======================================================================
public:
  void OnPageMessage(const std::string& jsonText) override;
  bool AllowNavigation(const std::string& url) override;
  bool AllowDownloadType(const std::string& mimeType) override;
  void ChooseDownloadPath(const std::string& proposedPath, std::string& localPath) override;
  void OnDownloadFinished(const std::string& path) override;
  void OnDownloadFailed(const std::string& path) override;

private:
  void ShowConnectionPage();

  bool keyFromPage = false; // true only while a page key-press message is handled

  // This session's downloads by the file name the page gave them: the Desktop
  // path each was given while it runs, and the path it wrote once finished.
  // A download may be saved under another name ("name (1).ext") that the page
  // never learns; its Desktop drags (tag 102) go by its own name.
  struct Download
  {
    std::string name;
    std::string path;
  };
  std::vector<Download> runningDownloads;
  std::vector<Download> savedDownloads; // oldest first, one per name
  static constexpr std::size_t kMaxRunningDownloads = 16;
  static constexpr std::size_t kMaxSavedDownloads = 256;
  // The running download a path the browser reports belongs to, or end().
  std::vector<Download>::iterator RunningDownload(const std::string& path);

  // ======================================================================
  // File export and drag (UI thread)
  // ======================================================================
private:
  void DragChordFile(const uint8_t* payload, int32_t size);
  void DragDesktopFile(const uint8_t* payload, int32_t size);
  void ExportFileAndDrag(const uint8_t* payload, int32_t size);
  // Every path or reserved character of a page file name becomes "-".
  static std::string SanitiseFileName(const std::string& name);
  // Drags the file to wherever the user drops it, if the editor is open and
  // the primary mouse button is still down.
  void StartFileDrag(const std::string& pathUtf8);
  // The files this instance wrote for drags: each export replaces the last
  // one, and what is left goes with the instance.
  void RemoveExportedFiles();
  std::u16string lastExport;
  std::string lastChordFile;
  // True while a drag of ours runs (on X11 past the call that started it):
  // the file it offers stays as it is until the drop has read it. Shared
  // with the drag's end, which may come after the instance is gone.
  std::shared_ptr<bool> fileDragRunning = std::make_shared<bool>(false);
};
