#pragma once
// The controller of one page of the Chromium engine: headless, its bounds
// and zoom are the page's viewport; embedded, it places and shows the app
// window the page is shown in (see ChromiumWindow).

#include "platform/BrowserEngine.h"
#include "platform/linux/ChromiumBrowserCore.h"
#include "platform/linux/ChromiumWindow.h"

#include <cstdint>
#include <memory>

namespace platform::chromium
{

class ChromiumController final : public BrowserController
{
public:
  explicit ChromiumController(std::shared_ptr<ChromiumBrowserCore> browser,
                              std::shared_ptr<ChromiumWindow> embedded = nullptr)
      : core(std::move(browser)), window(std::move(embedded))
  {
  }
  ~ChromiumController() override;
  std::shared_ptr<BrowserCore> CoreWebView() override { return core; }
  bool SetVisible(bool visible) override;
  bool SetBounds(const Rect& bounds) override;
  bool SetBoundsAndZoomFactor(const Rect& bounds, double zoom) override;
  bool SetDefaultBackgroundColor(const BrowserColor& color) override;
  bool Close() override;

  // The browser's X11 window, 0 while headless or not yet found.
  std::uint32_t Window() const { return window ? window->Window() : 0; }

private:
  void Fit(const Rect& bounds);

  std::shared_ptr<ChromiumBrowserCore> core;
  std::shared_ptr<ChromiumWindow> window; // embedded only
  double zoomFactor = 1.0;
};

} // namespace platform::chromium
