/*
 * Tracks one download's byte counts, paths and state, and raises its handlers as they change.
 */
#include "platform/linux/ChromiumDownload.h"

#include "platform/linux/ChromiumProtocol.h"

#include <filesystem>
#include <utility>

namespace platform::chromium
{

std::optional<BrowserEventToken> ChromiumDownload::AddBytesReceivedChanged(Handler handler)
{
  // Both handler maps share one counter, so a token given here never matches a state handler.
  bytesHandlers[nextToken] = std::move(handler);
  return nextToken++;
}

std::optional<BrowserEventToken> ChromiumDownload::AddStateChanged(Handler handler)
{
  stateHandlers[nextToken] = std::move(handler);
  return nextToken++;
}

// The saved path reads the members, as the parameters are already moved from; guid and staging
// must stay declared before it.
ChromiumDownload::ChromiumDownload(std::string id, std::shared_ptr<DownloadStaging> folder,
                                   const std::string& suggestedName)
    : guid(std::move(id)), staging(std::move(folder)), savedPath(staging->Folder() + "/" + guid)
{
  // "a/b.txt" gives "b.txt"; "a/" gives an empty name, hence the fallback.
  const std::string name = std::filesystem::path(suggestedName).filename().string();
  resultPath = staging->Folder() + "/" + (name.empty() ? std::string("download") : name);
}

void ChromiumDownload::Progress(double total, double received)
{
  totalBytes = total > 0.0 ? static_cast<std::int64_t>(total) : -1;
  // The total is already stored, so a change in it alone raises nothing.
  if (static_cast<std::int64_t>(received) == bytesReceived)
    return;
  bytesReceived = static_cast<std::int64_t>(received);
  DownloadOperation& self = *this;
  RaiseAll(bytesHandlers, self);
}

void ChromiumDownload::Finish(bool completed)
{
  const std::string saved = staging->Settle(savedPath, resultPath, completed);
  if (!saved.empty())
    resultPath = saved;
  // Path and state are both set before the handlers run, so they read final values.
  state = saved.empty() ? kDownloadInterrupted : kDownloadCompleted;
  DownloadOperation& self = *this;
  RaiseAll(stateHandlers, self);
}

} // namespace platform::chromium
