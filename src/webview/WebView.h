#pragma once
// The browser abstraction of the editor: the destructor and ten
// notifications that the browser raises (eleven slots; the owner overrides
// what it needs), then six operations. The notifications come first, in slot
// order; the operations follow them.
// The browser itself sits behind WebViewBrowser (the embedded browser
// implements it); without one the operations act as without a browser:
// scripts and pages go nowhere. UI thread throughout.

#include "platform/BrowserEngine.h"
#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

// What a WebView asks of the browser that it owns.
class WebViewBrowser
{
public:
  virtual ~WebViewBrowser() = default;
  // Starts creating the browser in the parent window; returns the parent.
  virtual platform::WindowHandle CreateBrowser(platform::WindowHandle parentWindow) = 0;
  virtual void DestroyBrowser() = 0;
  virtual void SetBrowserBounds(float x, float y, float width, float height, float zoom) = 0;
  virtual void SetBrowserVisible(bool show) = 0;
  virtual void RunScript(const std::string& scriptUtf8, std::function<void(const std::string&)> onResult) = 0;
  virtual void ShowHtml(const std::string& htmlUtf8) = 0;
  // The editor's scale (physical pixels per logical one), at which the page
  // is drawn; browsers that follow the screen by themselves ignore it.
  virtual void SetBrowserScale(float /*scale*/) {}
  // The window that holds the browser moved on the screen.
  virtual void NotifyBrowserMoved() {}
};

class WebView
{
public:
  using ScriptResult = std::function<void(const std::string& resultJson)>;

  // The longest page message taken (see platform::kMaxWebMessageBytes).
  // Anything longer is refused where the message comes in from the engine,
  // before it is copied or parsed, so a page cannot spend the host's UI
  // thread and memory on one message; OnPageMessage sees none longer.
  static constexpr size_t kMaxPageMessageBytes = platform::kMaxWebMessageBytes;

  WebView();
  // Destroys the browser.
  virtual ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Notifications, slot 1..10.
  virtual void OnBrowserReady() {}
  virtual void OnPageLoaded() {}
  virtual void OnPageMessage(const std::string& jsonText) {}
  virtual bool AllowNavigation(const std::string& url) { return true; }
  virtual bool AllowDownloadType(const std::string& mimeType) { return false; }
  // The owner decides where a download goes.
  virtual void ChooseDownloadPath(const std::string& proposedPath, std::string& localPath) = 0;
  virtual void OnDownloadFinished(const std::string& path) {}
  virtual void OnDownloadFailed(const std::string& path) {}
  virtual void OnDownloadProgress(int64_t bytesReceived, int64_t totalBytes) {}
  // The browser's process died (crashed, killed, its window closed), or the
  // browser could not be created at all: the page is gone (or never came)
  // and the next CreateBrowser starts a new browser.
  virtual void OnBrowserStopped() {}

  // Operations. Without a browser CreateBrowser only returns the parent.
  virtual platform::WindowHandle CreateBrowser(platform::WindowHandle parentWindow);
  virtual void DestroyBrowser();
  virtual void SetBrowserBounds(float x, float y, float width, float height, float zoom);
  virtual void SetBrowserVisible(bool show);
  virtual void RunScript(const std::string& scriptUtf8, ScriptResult onResult = {});
  virtual void ShowHtml(const std::string& htmlUtf8);

  // The editor's scale, and the window's moves, for the browser.
  void SetBrowserScale(float scale)
  {
    if (browser)
      browser->SetBrowserScale(scale);
  }
  void NotifyBrowserMoved()
  {
    if (browser)
      browser->NotifyBrowserMoved();
  }

  // Hands the browser to this view, which owns it from now on (the plug-in
  // installs the embedded browser while it is constructed).
  void AdoptBrowser(std::unique_ptr<WebViewBrowser> newBrowser);
  WebViewBrowser* Browser() const { return browser.get(); }

  // Developer tools and default context menus, for browsers created from now on.
  bool DevToolsEnabled() const { return enableDevTools; }
  void EnableDevTools(bool on) { enableDevTools = on; }
  // The longest script text the editor bridge builds.
  int32_t MaxScriptLength() const { return maxScriptLength; }
  void SetMaxScriptLength(int32_t length) { maxScriptLength = length; }
  // Run by OnBrowserReady of the editor bridge.
  const std::function<void()>& EditorReady() const { return editorReady; }
  void SetEditorReady(std::function<void()> callable) { editorReady = std::move(callable); }
  // What CreateBrowser returned to whoever attached.
  platform::WindowHandle ViewHandle() const { return viewHandle; }

protected:
  void SetViewHandle(platform::WindowHandle handle) { viewHandle = handle; }

private:
  bool enableDevTools = false;
  int32_t maxScriptLength = 8192;
  std::function<void()> editorReady;
  platform::WindowHandle viewHandle = nullptr;
  std::unique_ptr<WebViewBrowser> browser;
};
