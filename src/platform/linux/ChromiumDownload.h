#pragma once
// A download of a page, as the engine's handlers see it: started by the
// browser into the environment's staging folder under its guid, settled to
// its result path when it ends (see ChromiumBrowserCore::OnDownloadProgress),
// and the arguments of its starting event.

#include "platform/BrowserEngine.h"
#include "platform/DownloadStaging.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform::chromium
{

class ChromiumDownload final : public DownloadOperation
{
public:
  // Saved by the browser into the staging folder under its guid; its result
  // path is the suggested name's last part in that folder until a handler
  // sets one.
  ChromiumDownload(std::string guid, std::shared_ptr<DownloadStaging> staging, const std::string& suggestedName);

  std::int64_t TotalBytesToReceive() override { return totalBytes; }
  std::int64_t BytesReceived() override { return bytesReceived; }
  // DevTools reports neither: see ChromiumBrowserEngine.h.
  std::string MimeType() override { return {}; }
  std::string ContentDisposition() override { return {}; }
  std::string ResultFilePath() override { return resultPath; }
  int State() override { return state; }
  std::optional<BrowserEventToken> AddBytesReceivedChanged(Handler handler) override;
  bool RemoveBytesReceivedChanged(BrowserEventToken token) override { return bytesHandlers.erase(token) != 0; }
  std::optional<BrowserEventToken> AddStateChanged(Handler handler) override;
  bool RemoveStateChanged(BrowserEventToken token) override { return stateHandlers.erase(token) != 0; }

  const std::string& Guid() const { return guid; }
  bool Cancelled() const { return cancelled; }
  void SetCancelled(bool cancel) { cancelled = cancel; }
  void SetResultPath(std::string path) { resultPath = std::move(path); }
  // The browser's progress report (a total of 0 or less is unknown); raises
  // BytesReceivedChanged when the count moved.
  void Progress(double total, double received);
  // The end, settled by the staging rules: a completed file that could not
  // be saved is interrupted too. Raises StateChanged.
  void Finish(bool completed);

private:
  std::string guid;
  std::shared_ptr<DownloadStaging> staging;
  std::string savedPath; // where the browser writes it (named by its guid)
  std::string resultPath;
  bool cancelled = false;
  std::int64_t totalBytes = -1;
  std::int64_t bytesReceived = 0;
  int state = kDownloadInProgress;
  std::map<BrowserEventToken, Handler> bytesHandlers;
  std::map<BrowserEventToken, Handler> stateHandlers;
  BrowserEventToken nextToken = 1;
};

class ChromiumDownloadStarting final : public DownloadStartingArgs
{
public:
  ChromiumDownloadStarting(std::shared_ptr<ChromiumDownload> started, std::string from)
      : download(std::move(started)), source(std::move(from))
  {
  }
  bool SetHandled(bool) override { return true; } // there is no download interface to hide
  std::shared_ptr<DownloadOperation> Operation() override { return download; }
  bool SetCancel(bool cancel) override
  {
    download->SetCancelled(cancel);
    return true;
  }
  std::string ResultFilePath() override { return download->ResultFilePath(); }
  bool SetResultFilePath(const std::string& path) override
  {
    download->SetResultPath(path);
    return true;
  }
  std::optional<std::string> Source() override { return source; }

private:
  std::shared_ptr<ChromiumDownload> download;
  std::string source;
};

} // namespace platform::chromium
