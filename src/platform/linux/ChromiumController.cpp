#include "platform/linux/ChromiumController.h"

namespace platform::chromium
{

ChromiumController::~ChromiumController()
{
  Close();
}

bool ChromiumController::SetVisible(bool visible)
{
  if (core->Closed())
    return false;
  if (window)
  {
    window->Show(visible);
    return true;
  }
  // Nothing to hide: a headless page has no window (see ChromiumBrowserEngine.h).
  return visible;
}

bool ChromiumController::SetBounds(const Rect& bounds)
{
  if (core->Closed())
    return false;
  Fit(bounds);
  return true;
}

void ChromiumController::Fit(const Rect& bounds)
{
  if (!window)
  {
    core->SetViewport(bounds, zoomFactor);
    return;
  }
  // The window's size is the page's; the zoom lays it out anew on top of
  // the screen's own scale.
  core->SetPageZoom(window->Place(bounds), window->ScreenScale(), zoomFactor);
}

bool ChromiumController::SetBoundsAndZoomFactor(const Rect& bounds, double zoom)
{
  if (core->Closed() || !(zoom > 0.0))
    return false;
  zoomFactor = zoom;
  Fit(bounds);
  return true;
}

bool ChromiumController::SetDefaultBackgroundColor(const BrowserColor& color)
{
  return core->SetBackground(color);
}

bool ChromiumController::Close()
{
  if (core->Closed())
    return false;
  core->Close();
  return true;
}

} // namespace platform::chromium
