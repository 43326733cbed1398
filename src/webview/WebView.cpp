/*
 * Passes each operation on to the browser the view owns, or does nothing when there is none, so
 * callers need no check of their own.
 */
#include "webview/WebView.h"

WebView::WebView() = default;

WebView::~WebView()
{
  // The browser is destroyed before the rest of the view goes away.
  browser.reset();
}

platform::WindowHandle WebView::CreateBrowser(platform::WindowHandle parentWindow)
{
  if (browser)
    return browser->CreateBrowser(parentWindow);
  return parentWindow;
}

void WebView::DestroyBrowser()
{
  if (browser)
    browser->DestroyBrowser();
}

void WebView::SetBrowserBounds(float x, float y, float width, float height, float zoom)
{
  if (browser)
    browser->SetBrowserBounds(x, y, width, height, zoom);
}

void WebView::SetBrowserVisible(bool show)
{
  if (browser)
    browser->SetBrowserVisible(show);
}

void WebView::RunScript(const std::string& scriptUtf8, ScriptResult onResult)
{
  // Without a browser onResult is dropped and never runs, so a caller must not depend on it.
  if (browser)
    browser->RunScript(scriptUtf8, std::move(onResult));
}

void WebView::ShowHtml(const std::string& htmlUtf8)
{
  if (browser)
    browser->ShowHtml(htmlUtf8);
}

void WebView::AdoptBrowser(std::unique_ptr<WebViewBrowser> newBrowser)
{
  // A browser adopted earlier is destroyed here, and pointers obtained from Browser() before then
  // dangle.
  browser = std::move(newBrowser);
}
