// The plug-in's own window: HostWindow lives inside the host's parent while
// the editor is open and is parked, hidden, in ParkingWindow while it is
// closed, so the page keeps running between the two. Sizes are the host's
// pixels, as hosts give and take them; the editor opens at its designed size
// times the scale, which the host gives (IPlugViewContentScaleSupport) or,
// without one, the screen's DPI. UI thread only.

#include "plugin/LyranexusVST.h"

#include "platform/InputService.h"
#include "platform/WindowSystem.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int32_t kRelayoutTicks = 20;
// A parent smaller than this is a host's placeholder, not a frame to follow.
constexpr int32_t kSmallestFollowedParent = 50;

// Shown in the host's window when Windows refuses to place the editor's
// window in it (windows of different DPI awareness, without mixed hosting).
constexpr const char* kRefusedNotice =
    "LyraNexus\r\n\r\n"
    "La fen\xC3\xAAtre de l'\xC3\xA9"
    "diteur n'a pas pu \xC3\xAAtre plac\xC3\xA9"
    "e dans celle du logiciel h\xC3\xB4te (r\xC3\xA9glages d'affichage diff\xC3\xA9rents). "
    "Fermez puis rouvrez l'\xC3\xA9"
    "diteur. La lecture MIDI, le projet et l'export continuent de fonctionner.\r\n\r\n"
    "The editor's window could not be placed in the host's window (different display settings). "
    "Close the editor and open it again. MIDI playback, the project state and export keep working.";

int32_t Round(double value)
{
  return static_cast<int32_t>(std::lround(value));
}

} // namespace

platform::WindowHandle LyranexusVST::AttachEditor(platform::WindowHandle parentWindow)
{
  auto& windows = platform::Windows();

  if (ParkingWindow != nullptr && !windows.IsWindow(ParkingWindow))
    ParkingWindow = nullptr;
  if (HostWindow != nullptr && !windows.IsWindow(HostWindow))
  {
    // The host destroyed our window with its parent: start over with a new
    // window and a new browser.
    HostWindow = nullptr;
    resizeDragActive = false;
    if (browserCreated)
    {
      DestroyBrowser();
      browserCreated = false;
      pageReady = false;
    }
  }

  if (ParkingWindow == nullptr)
    ParkingWindow = windows.CreateParkingWindow(pluginModule);

  if (refusedNotice != nullptr)
  {
    windows.Destroy(refusedNotice);
    refusedNotice = nullptr;
  }
  if (HostWindow != nullptr)
  {
    if (!windows.SetParent(HostWindow, parentWindow))
    {
      // The window stays parked; the host's window says why it is empty.
      platform::Rect area{0, 0, EditorWidth(), EditorHeight()};
      windows.ClientRect(parentWindow, area);
      refusedNotice = windows.CreateNotice(parentWindow, area, kRefusedNotice);
      return nullptr;
    }
  }
  else
  {
    platform::WindowCallbacks callbacks;
    // The host's window moved to a monitor of another scale: the editor
    // follows it, unless the host gives its own scale.
    callbacks.scaleChanged = [this] {
      if (HostWindow != nullptr && !hostGaveScale)
        ApplyEditorScale(DpiScale(HostWindow));
    };
    HostWindow =
        windows.CreateEditorWindow(parentWindow, EditorWidth(), EditorHeight(), pluginModule, std::move(callbacks));
    if (HostWindow == nullptr)
      return nullptr; // no window, no browser; the next attach tries again
  }

  windows.SetBounds(HostWindow, platform::Rect{0, 0, EditorWidth(), EditorHeight()});
  windows.SetVisible(HostWindow, true);

  // The page is drawn at the editor's scale, whatever the monitor's.
  SetBrowserScale(static_cast<float>(editorScale.load()));
  if (browserCreated && !browserStopped)
  {
    SetBrowserVisible(true);
  }
  else
  {
    // The first open, or the browser died (or never came) since the last
    // one: a new browser, shown (the editor's close hid the dead one). A
    // creation that fails at once says so inside CreateBrowser.
    if (browserStopped)
      SetBrowserVisible(true);
    browserCreated = true;
    browserStopped = false;
    SetViewHandle(CreateBrowser(HostWindow));
  }

  editorOpen = true;
  lastSentBeat = -1e9; // the next idle tick reports the position again

  if (EditorWidth() > 0 && EditorHeight() > 0 && browserCreated)
    SetBrowserBounds(0, 0, static_cast<float>(EditorWidth()), static_cast<float>(EditorHeight()), uiScale);

  // The screen's scale, unless the host gives one.
  if (!hostGaveScale)
    ApplyEditorScale(DpiScale(parentWindow));
  if (hostMissedSize)
  {
    // The scale changed before the host had a window to resize (a host that
    // sets the scale before attaching): ask again now, from the size its
    // window has.
    platform::Rect parentArea;
    const int32_t width = EditorWidth();
    const int32_t height = EditorHeight();
    if (windows.ClientRect(parentWindow, parentArea) &&
        (parentArea.Width() != width || parentArea.Height() != height) && parentArea.Width() > 0 &&
        parentArea.Height() > 0)
    {
      SetEditorSize(parentArea.Width(), parentArea.Height());
      if (AskHostToResize(width, height))
        hostMissedSize = false;
      SetEditorSize(width, height);
      ResizeEditorWindow(width, height);
    }
    else
    {
      hostMissedSize = false;
    }
  }

  relayoutCountdown = kRelayoutTicks;
  return HostWindow;
}

void LyranexusVST::SetContentScale(float scale)
{
  // Factors no screen has are not a scale.
  if (!(scale >= 0.25f && scale <= 8.0f))
    return;
  hostGaveScale = true;
  ApplyEditorScale(scale);
}

void LyranexusVST::ApplyEditorScale(double scale)
{
  if (std::abs(scale - editorScale.load()) < 0.001)
    return;
  int32_t width = 0, height = 0;
  ScaleEditor(scale, width, height);
  SetBrowserScale(static_cast<float>(scale));
  // The host resizes its frame and then the view; the size is stored after
  // the request, which the host compares with the current one.
  hostMissedSize = !AskHostToResize(width, height);
  SetEditorSize(width, height);
  ResizeEditorWindow(width, height);
}

void LyranexusVST::ScaleEditor(double scale, int32_t& width, int32_t& height)
{
  const double previous = editorScale.load();
  width = Round(EditorWidth() * scale / previous);
  height = Round(EditorHeight() * scale / previous);
  editorScale.store(scale);
  SetEditorSizeLimits(Round(kEditorMinWidth * scale), Round(kEditorMaxWidth * scale), Round(kEditorMinHeight * scale),
                      Round(kEditorMaxHeight * scale));
  FitToScreen(width, height);
}

void LyranexusVST::FitToScreen(int32_t& width, int32_t& height)
{
  platform::Rect area;
  if (!platform::Windows().WorkArea(area) || area.Width() <= 0 || area.Height() <= 0)
    return;
  const double scale = editorScale.load();
  width = std::max(std::min(width, area.Width()), Round(kEditorMinWidth * scale));
  height = std::max(std::min(height, area.Height()), Round(kEditorMinHeight * scale));
}

void LyranexusVST::PrepareEditorView()
{
  if (editorOpen)
    return;
  // The host sizes its window from getSize before it attaches the view: the
  // size must already be the one at the screen's scale (unless the host
  // gives the scale itself) and fit on the screen.
  int32_t width = EditorWidth(), height = EditorHeight();
  const std::uint32_t dpi = platform::Windows().ScreenDpi();
  const double scale = dpi == 0 ? 1.0 : dpi / 96.0;
  if (!hostGaveScale && std::abs(scale - editorScale.load()) >= 0.001)
    ScaleEditor(scale, width, height);
  else
    FitToScreen(width, height);
  SetEditorSize(width, height);
}

void LyranexusVST::OnBrowserStopped()
{
  // The window keeps the browser's notice, sized with it, until the editor
  // opens again.
  browserStopped = true;
  pageReady = false;
}

void LyranexusVST::DetachEditor()
{
  editorOpen = false;
  resizeDragActive = false;
  if (refusedNotice != nullptr)
  {
    platform::Windows().Destroy(refusedNotice);
    refusedNotice = nullptr;
  }
  if (HostWindow == nullptr)
    return;

  auto& windows = platform::Windows();
  auto& input = platform::Input();
  windows.EndMouseDrag(HostWindow);
  if (browserCreated)
    SetBrowserVisible(false);

  // Focus and capture must not stay with a window the host no longer shows.
  const auto ownsWindow = [&](platform::WindowHandle window) {
    return window != nullptr && (window == HostWindow || windows.IsChild(HostWindow, window));
  };
  if (ownsWindow(input.Focus()))
    input.SetFocus(windows.GetParent(HostWindow));
  if (ownsWindow(input.Capture()))
    input.ReleaseCapture();

  windows.SetVisible(HostWindow, false);
  if (ParkingWindow != nullptr)
    windows.SetParent(HostWindow, ParkingWindow);
}

void LyranexusVST::ApplyHostSize(int32_t width, int32_t height)
{
  if (width <= 0 || height <= 0)
    return;
  ResizeEditorWindow(width, height);
  // The host's size becomes the editor's: a later zoom change, re-layout or
  // drag must not bring back the size from before the host resized it, and
  // the project saves what the user sees.
  SetEditorSize(width, height);
}

void LyranexusVST::ResizeEditorWindow(int32_t width, int32_t height)
{
  if (width <= 0 || height <= 0)
    return;
  if (HostWindow != nullptr)
    platform::Windows().SetBounds(HostWindow, platform::Rect{0, 0, width, height});
  // The browser fills the window; the page zoom comes on top of the screen's scaling.
  if (browserCreated)
    SetBrowserBounds(0, 0, static_cast<float>(width), static_cast<float>(height), uiScale);
}

double LyranexusVST::DpiScale(platform::WindowHandle window)
{
  if (window == nullptr)
    return 1.0;
  const std::uint32_t dpi = platform::Windows().DpiForWindow(window);
  return dpi == 0 ? 1.0 : dpi / 96.0;
}

void LyranexusVST::SetUiScale(int32_t percent)
{
  percent = std::clamp(percent, 50, 200);
  uiScale = static_cast<float>(percent) / 100.0f;
  ResizeEditorWindow(EditorWidth(), EditorHeight());
}

void LyranexusVST::BeginResizeDrag()
{
  if (HostWindow == nullptr || !editorOpen)
    return;
  platform::Point cursor;
  if (platform::Input().CursorPos(cursor))
    dragStartCursor = cursor;
  dragStartWidth = EditorWidth();
  dragStartHeight = EditorHeight();
  resizeDragActive = true;
  platform::Windows().BeginMouseDrag(HostWindow, [this] { ResizeDragTick(); });
}

void LyranexusVST::ResizeDragTick()
{
  if (HostWindow == nullptr)
    return;
  if (resizeDragActive && editorOpen)
  {
    const bool buttonDown = platform::Input().PrimaryButtonDown();
    platform::Point cursor = dragStartCursor; // no reading: no movement
    platform::Input().CursorPos(cursor);

    int32_t width = dragStartWidth + (cursor.x - dragStartCursor.x);
    int32_t height = dragStartHeight + (cursor.y - dragStartCursor.y);
    ConstrainEditorSize(width, height);
    if (width != EditorWidth() || height != EditorHeight())
    {
      ResizeEditorWindow(width, height);
      ResizeHostView(width, height); // asks the host's frame and stores the size
    }
    if (buttonDown)
      return;
  }
  resizeDragActive = false;
  platform::Windows().EndMouseDrag(HostWindow);
}

void LyranexusVST::WindowIdleDuties()
{
  // A fresh layout shortly after opening: the browser sometimes keeps a stale
  // one after being re-parented.
  if (relayoutCountdown > 0)
  {
    --relayoutCountdown;
    if (relayoutCountdown == 0 && HostWindow != nullptr)
    {
      ResizeEditorWindow(EditorWidth() + 1, EditorHeight());
      ResizeEditorWindow(EditorWidth(), EditorHeight());
    }
  }

  auto& windows = platform::Windows();
  // The browser places its pop-ups from its window's place on the screen,
  // which the host's moves change without a word to the child windows.
  if (platform::Point origin; editorOpen && HostWindow != nullptr && windows.ScreenOrigin(HostWindow, origin))
  {
    if (lastScreenOrigin && (lastScreenOrigin->x != origin.x || lastScreenOrigin->y != origin.y))
      NotifyBrowserMoved();
    lastScreenOrigin = origin;
  }

  // Follow the host's frame when the host resized it without telling the view.
  if (HostWindow == nullptr || resizeDragActive || !windows.IsVisible(HostWindow))
    return;
  const platform::WindowHandle parent = windows.GetParent(HostWindow);
  if (parent == nullptr || parent == ParkingWindow)
    return;
  platform::Rect parentArea;
  platform::Rect ownArea;
  if (!windows.ClientRect(parent, parentArea) || !windows.ClientRect(HostWindow, ownArea))
    return;
  if (parentArea.Width() < kSmallestFollowedParent || parentArea.Height() < kSmallestFollowedParent)
    return;
  if (parentArea.Width() == ownArea.Width() && parentArea.Height() == ownArea.Height())
    return;
  // The window takes the parent's pixels exactly.
  ResizeEditorWindow(parentArea.Width(), parentArea.Height());
  SetEditorSize(parentArea.Width(), parentArea.Height());
}
