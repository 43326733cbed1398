#include "platform/linux/ChromiumDownload.h"

#include "platform/linux/ChromiumProtocol.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform::chromium
{

std::optional<BrowserEventToken> ChromiumDownload::AddBytesReceivedChanged(Handler handler)
{
  bytesHandlers[nextToken] = std::move(handler);
  return nextToken++;
}

std::optional<BrowserEventToken> ChromiumDownload::AddStateChanged(Handler handler)
{
  stateHandlers[nextToken] = std::move(handler);
  return nextToken++;
}

ChromiumDownload::ChromiumDownload(std::string id, const std::string& folder, const std::string& suggestedName)
    : guid(std::move(id)), savedPath(folder + "/" + guid)
{
  const std::string name = std::filesystem::path(suggestedName).filename().string();
  resultPath = folder + "/" + (name.empty() ? std::string("download") : name);
}

void ChromiumDownload::Progress(double total, double received)
{
  totalBytes = total > 0.0 ? static_cast<std::int64_t>(total) : -1;
  if (static_cast<std::int64_t>(received) == bytesReceived)
    return;
  bytesReceived = static_cast<std::int64_t>(received);
  DownloadOperation& self = *this;
  RaiseAll(bytesHandlers, self);
}

void ChromiumDownload::Finish(bool completed)
{
  std::string saved;
  if (completed && !(saved = MoveToFreeName(savedPath, resultPath, MoveWithoutReplacing)).empty())
  {
    resultPath = saved;
    state = kDownloadCompleted;
  }
  else
  {
    std::error_code error;
    std::filesystem::remove(savedPath, error);
    state = kDownloadInterrupted;
  }
  DownloadOperation& self = *this;
  RaiseAll(stateHandlers, self);
}

MoveResult MoveWithoutReplacing(const std::string& from, const std::string& to)
{
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return MoveResult::moved;
  if (errno == EEXIST)
    return MoveResult::nameTaken;
  if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
    return MoveResult::failed;
  // A file system without the flag: a second link fails on a taken name.
  if (errno != EXDEV && ::link(from.c_str(), to.c_str()) == 0)
  {
    ::unlink(from.c_str());
    return MoveResult::moved;
  }
  if (errno == EEXIST)
    return MoveResult::nameTaken;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return MoveResult::failed;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0)
  {
    const bool taken = errno == EEXIST;
    ::close(in);
    return taken ? MoveResult::nameTaken : MoveResult::failed;
  }
  char buffer[65536];
  bool copied = true;
  for (ssize_t got; copied && (got = ::read(in, buffer, sizeof buffer)) != 0;)
    copied = got > 0 && ::write(out, buffer, std::size_t(got)) == got;
  ::close(in);
  copied = ::close(out) == 0 && copied;
  if (!copied)
  {
    ::unlink(to.c_str());
    return MoveResult::failed;
  }
  ::unlink(from.c_str());
  return MoveResult::moved;
}

} // namespace platform::chromium
