#include "vst3/Vst3PluginView.h"

#include "vst3/Vst3KeyTranslation.h"
#if SMTG_OS_LINUX
#include "vst3/RunLoopTimers.h"
#endif

#include "platform/WindowSystem.h"
#include "pluginterfaces/base/keycodes.h"

#include <cstring>

using namespace Steinberg;

namespace
{

// The notice of a view that does not hold the editor.
constexpr const char* kElsewhereNotice = "The editor is open in another window.";

// The parent the view takes: an HWND on Windows, an X11 window id on Linux.
bool IsOwnPlatform(FIDString type)
{
#if SMTG_OS_LINUX
  const char* own = kPlatformTypeX11EmbedWindowID;
#else
  const char* own = kPlatformTypeHWND;
#endif
  return type != nullptr && std::strcmp(type, own) == 0;
}

} // namespace

Vst3PluginView::Vst3PluginView(Vst3Plugin* owner) : CPluginView(nullptr), plugin(owner)
{
#if SMTG_OS_LINUX
  platform::runloop::RunLoopTimers::Instance().AddHolder();
#endif
}

Vst3PluginView::~Vst3PluginView()
{
#if SMTG_OS_LINUX
  platform::runloop::RunLoopTimers::Instance().DropHolder();
#endif
  ShowElsewhereNotice(false);
  if (plugin)
    plugin->ForgetView(this);
}

tresult PLUGIN_API Vst3PluginView::isPlatformTypeSupported(FIDString type)
{
  return plugin->HasEditor() && IsOwnPlatform(type) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Vst3PluginView::attached(void* parent, FIDString type)
{
  if (!plugin->HasEditor())
    return kResultFalse;
  if (IsOwnPlatform(type))
  {
    // The window must be stored before the plug-in is told: Parent() reads it, and
    // ShowElsewhereNotice does nothing while it is null.
    systemWindow = parent;
    plugin->OpenEditorIn(this, Parent());
  }
  return kResultOk;
}

tresult PLUGIN_API Vst3PluginView::removed()
{
  // The editor is closed while Parent() still returns the host's window; only then is the window
  // forgotten.
  if (plugin->HasEditor())
    plugin->CloseEditorIn(this);
  systemWindow = nullptr;
  return kResultOk;
}

void Vst3PluginView::ShowElsewhereNotice(bool show)
{
  if (!show)
  {
    if (notice != nullptr)
      platform::Windows().Destroy(notice);
    notice = nullptr;
    return;
  }
  if (notice != nullptr || systemWindow == nullptr)
    return;
  const platform::Rect area{0, 0, rect.getWidth() > 0 ? rect.getWidth() : plugin->EditorWidth(),
                            rect.getHeight() > 0 ? rect.getHeight() : plugin->EditorHeight()};
  notice = platform::Windows().CreateNotice(Parent(), area, kElsewhereNotice);
}

tresult PLUGIN_API Vst3PluginView::onKeyDown(char16 key, int16 keyCode, int16 modifiers)
{
  return HandleKey(true, key, keyCode, modifiers);
}

tresult PLUGIN_API Vst3PluginView::onKeyUp(char16 key, int16 keyCode, int16 modifiers)
{
  return HandleKey(false, key, keyCode, modifiers);
}

tresult Vst3PluginView::HandleKey(bool down, char16 key, int16 keyCode, int16 modifiers)
{
  KeyPress press;
  if (plugin->IdentifiedHost() == static_cast<int32_t>(HostId::Reaper))
  {
    // Reaper sends every key here as well as to its own window: take only
    // the space bar, which the editor forwards to the host itself.
    if (keyCode != KEY_SPACE)
      return kResultFalse;
    press = MakeSpaceKeyPress(modifiers);
  }
  else
  {
    press = MakeVst3KeyPress(static_cast<char16_t>(key), keyCode, modifiers);
  }
  const bool handled = down ? plugin->HandleKeyDown(press) : plugin->HandleKeyUp(press);
  return handled ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Vst3PluginView::getSize(ViewRect* size)
{
  if (!plugin->HasEditor() || size == nullptr)
    return kResultFalse;
  *size = ViewRect(0, 0, plugin->EditorWidth(), plugin->EditorHeight());
  return kResultOk;
}

tresult PLUGIN_API Vst3PluginView::onSize(ViewRect* newSize)
{
  if (newSize == nullptr || !plugin->HostCanResizeEditor())
    return kResultFalse;
  rect = *newSize;
  if (notice != nullptr) // this view only says where the editor is
    platform::Windows().SetBounds(notice, platform::Rect{0, 0, newSize->getWidth(), newSize->getHeight()});
  else
    plugin->ApplyHostSize(newSize->getWidth(), newSize->getHeight());
  return kResultOk;
}

tresult PLUGIN_API Vst3PluginView::setFrame(IPlugFrame* frame)
{
#if SMTG_OS_LINUX
  // The frame offers the host's run loop too.
  platform::runloop::RunLoopTimers::Instance().AdoptRunLoop(frame);
#endif
  return CPluginView::setFrame(frame) == kResultTrue ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Vst3PluginView::canResize()
{
  return plugin->HasEditor() && plugin->HostCanResizeEditor() ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Vst3PluginView::checkSizeConstraint(ViewRect* sizeRect)
{
  if (sizeRect == nullptr)
    return kResultOk;
  int32_t width = sizeRect->getWidth();
  int32_t height = sizeRect->getHeight();
  const int32_t askedWidth = width;
  const int32_t askedHeight = height;
  plugin->ConstrainEditorSize(width, height);
  // Only the right and bottom edges move, so the view keeps its origin. With left at 10 and a
  // width of 500 constrained to 600, right becomes 610.
  if (width != askedWidth || height != askedHeight)
  {
    sizeRect->right = sizeRect->left + width;
    sizeRect->bottom = sizeRect->top + height;
  }
  return kResultOk;
}

tresult PLUGIN_API Vst3PluginView::setContentScaleFactor(ScaleFactor factor)
{
#if SMTG_OS_LINUX
  // The browser draws the page at the screen's scale (its Xft.dpi) whatever
  // the host says: the editor is sized at that scale, and a host's other
  // factor (Ardour gives its own UI scale, 1.0 by default) is not taken.
  (void)factor;
  return kResultFalse;
#else
  plugin->SetContentScale(factor);
  return kResultOk;
#endif
}

// The plug-in's side of the view: the host asks the controller for its editor.
IPlugView* PLUGIN_API Vst3Plugin::createView(FIDString name)
{
  if (!HasEditor() || name == nullptr || std::strcmp(name, Vst::ViewType::kEditor) != 0)
    return nullptr;
  PrepareEditorView();
  auto* view = new Vst3PluginView(this);
  currentView = view;
  return view;
}
