// The plug-in's side of the browser's policy: the connection page, which
// addresses the browser may load, where downloads go, and the marking of
// page key presses. UI thread only.

#include "plugin/LyranexusVST.h"

#include "platform/FolderService.h"
#include "webview/Navigation.h"

#include <algorithm>

void LyranexusVST::ShowConnectionPage()
{
  pageReady = false; // the web app announces itself again once loaded
  ShowHtml(BuildConnectionPage(ResolveStartAddress(SettingsFolder())));
}

bool LyranexusVST::AllowNavigation(const std::string& url)
{
  // The override file is read at every decision, so an edit applies at once.
  // A refused link the user followed opens outside, by the browser's rule
  // for links (EmbeddedBrowser): never one a script follows on its own.
  return IsAppAddress(url, ResolveStartAddress(SettingsFolder()));
}

bool LyranexusVST::AllowDownloadType(const std::string& /*mimeType*/)
{
  return true;
}

void LyranexusVST::ChooseDownloadPath(const std::string& proposedPath, std::string& localPath)
{
  localPath.clear();
  // A page that starts download after download gets no more running at once.
  if (runningDownloads.size() >= kMaxRunningDownloads)
    return;
  auto& folders = platform::Folders();
  // A name a running download will take counts as taken too.
  const auto taken = [this, &folders](const std::string& path) {
    return folders.PathExists(path) || std::any_of(runningDownloads.begin(), runningDownloads.end(),
                                                   [&path](const Download& download) { return download.path == path; });
  };
  localPath = DownloadPathOnDesktop(folders.DesktopFolder(), proposedPath, taken);
  if (!localPath.empty())
    runningDownloads.push_back({std::string(FileNamePart(proposedPath)), localPath});
}

void LyranexusVST::OnDownloadFinished(const std::string& path)
{
  const auto it = RunningDownload(path);
  if (it == runningDownloads.end())
    return;
  // The latest download of a name is the one the page means; the oldest
  // names are forgotten first.
  std::erase_if(savedDownloads, [&it](const Download& saved) { return saved.name == it->name; });
  if (savedDownloads.size() >= kMaxSavedDownloads)
    savedDownloads.erase(savedDownloads.begin());
  savedDownloads.push_back({it->name, path});
  runningDownloads.erase(it);
}

void LyranexusVST::OnDownloadFailed(const std::string& path)
{
  if (const auto it = RunningDownload(path); it != runningDownloads.end())
    runningDownloads.erase(it);
}

std::vector<LyranexusVST::Download>::iterator LyranexusVST::RunningDownload(const std::string& path)
{
  const auto exact = std::find_if(runningDownloads.begin(), runningDownloads.end(),
                                  [&path](const Download& download) { return download.path == path; });
  if (exact != runningDownloads.end())
    return exact;
  // A file that took the chosen name meanwhile makes the browser save under
  // the next free one; the download the page means is still this one.
  return std::find_if(runningDownloads.begin(), runningDownloads.end(),
                      [&path](const Download& download) { return IsSameOrNumberedCopy(download.path, path); });
}

void LyranexusVST::OnPageMessage(const std::string& jsonText)
{
  // The space bar is forwarded to the host only for key presses that the
  // page's key scripts reported.
  keyFromPage = jsonText.find("\"SKPFUI\"") != std::string::npos;
  WebViewEditorDelegate::OnPageMessage(jsonText);
  keyFromPage = false;
}
