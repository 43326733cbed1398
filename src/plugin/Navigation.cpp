// The plug-in's side of the browser's policy: the connection page, which
// addresses the browser may load, links that open outside, where downloads
// go, and the marking of page key presses. UI thread only.

#include "plugin/LyranexusVST.h"

#include "platform/FolderService.h"
#include "platform/ShellService.h"
#include "webview/Navigation.h"

#include <algorithm>
#include <utility>

void LyranexusVST::ShowConnectionPage()
{
  pageReady = false; // the web app announces itself again once loaded
  ShowHtml(BuildConnectionPage(ResolveStartAddress(SettingsFolder())));
}

bool LyranexusVST::AllowNavigation(const std::string& url)
{
  // The override file is read at every decision, so an edit applies at once.
  if (IsAppAddress(url, ResolveStartAddress(SettingsFolder())))
    return true;
  // Links elsewhere open in the system's browser or mail program at the next
  // idle tick, never inside the navigation event.
  if (IsExternalLinkUrl(url))
    pendingExternalLinks.push_back(url);
  return false;
}

void LyranexusVST::OpenPendingLinks()
{
  std::vector<std::string> links = std::move(pendingExternalLinks);
  pendingExternalLinks.clear();
  for (const auto& url : links)
  {
    if (IsExternalLinkUrl(url))       // nothing else ever reaches the shell
      platform::Shell().OpenUrl(url); // a refusal drops the link
  }
}

bool LyranexusVST::AllowDownloadType(const std::string& /*mimeType*/)
{
  return true;
}

void LyranexusVST::ChooseDownloadPath(const std::string& proposedPath, std::string& localPath)
{
  auto& folders = platform::Folders();
  localPath = DownloadPathOnDesktop(folders.DesktopFolder(), proposedPath,
                                    [&folders](const std::string& path) { return folders.PathExists(path); });
  if (!localPath.empty())
    runningDownloads.push_back({std::string(FileNamePart(proposedPath)), localPath});
}

void LyranexusVST::OnDownloadFinished(const std::string& path)
{
  const auto it = std::find_if(runningDownloads.begin(), runningDownloads.end(),
                               [&path](const Download& download) { return download.path == path; });
  if (it == runningDownloads.end())
    return;
  savedDownloads[it->name] = path; // the latest download of a name is the one the page means
  runningDownloads.erase(it);
}

void LyranexusVST::OnDownloadFailed(const std::string& path)
{
  std::erase_if(runningDownloads, [&path](const Download& download) { return download.path == path; });
}

void LyranexusVST::OnPageMessage(const std::string& jsonText)
{
  // The space bar is forwarded to the host only for key presses that the
  // page's key scripts reported.
  keyFromPage = jsonText.find("\"SKPFUI\"") != std::string::npos;
  WebViewEditorDelegate::OnPageMessage(jsonText);
  keyFromPage = false;
}
