/*
 * Turns each callback of a browser into an entry in a list, so a test can drive the engine and
 * then compare what the view was told. Lifecycle and download events share one list, which keeps
 * their relative order; messages and questions have lists of their own. The answers given to the
 * browser come from public fields that a test sets beforehand.
 */
#pragma once
// A WebView that records its notifications, with an EmbeddedBrowser on
// whichever browser engine is installed.

#include "webview/EmbeddedBrowser.h"
#include "webview/WebView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RecordingView : public WebView
{
public:
  RecordingView() { AdoptBrowser(std::make_unique<EmbeddedBrowser>(*this)); }

  // The cast holds because the constructor adopted an EmbeddedBrowser; it would not after adopting
  // another kind of browser.
  EmbeddedBrowser& Embedded() { return static_cast<EmbeddedBrowser&>(*Browser()); }

  void OnBrowserReady() override { events.push_back("ready"); }
  void OnPageLoaded() override { events.push_back("loaded"); }
  void OnPageMessage(const std::string& json) override
  {
    // Stored before the hook runs, so the hook already finds the message in the list.
    messages.push_back(json);
    if (onMessage)
      onMessage(json);
  }
  bool AllowNavigation(const std::string& url) override
  {
    navigationsAsked.push_back(url);
    return allowNavigation;
  }
  bool AllowDownloadType(const std::string& mime) override
  {
    typesAsked.push_back(mime);
    return allowType;
  }
  void ChooseDownloadPath(const std::string& proposed, std::string& local) override
  {
    proposedPaths.push_back(proposed);
    local = chosenPath;
  }
  void OnDownloadFinished(const std::string& path) override { events.push_back("finished " + path); }
  void OnDownloadFailed(const std::string& path) override { events.push_back("failed " + path); }
  void OnDownloadProgress(int64_t received, int64_t total) override
  {
    events.push_back("progress " + std::to_string(received) + "/" + std::to_string(total));
  }
  void OnBrowserStopped() override { events.push_back("stopped"); }

  std::vector<std::string> events;
  std::vector<std::string> messages;
  std::vector<std::string> navigationsAsked;
  std::vector<std::string> typesAsked;
  std::vector<std::string> proposedPaths;
  std::function<void(const std::string&)> onMessage;
  bool allowNavigation = true;
  bool allowType = true;
  std::string chosenPath = "/desk/file.mid";
};
