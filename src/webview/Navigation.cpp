#include "webview/Navigation.h"

#include <cstdio>
#include <string>

#include "core/SafeFileName.h"
#include "export/OpenFileUtf8.h"
#include "platform/FolderService.h"
#include "version.h"

#ifndef LN_APP_HOST
#define LN_APP_HOST "lyranexus.app"
#endif

namespace
{

constexpr std::string_view kOverrideFileName = "adresse.txt";
constexpr std::size_t kOverrideMaxBytes = 1023;

// The connection page around the embedded address: the address sits in a
// double-quoted script string, and the retry button's handler in a
// double-quoted attribute. The \u escapes are the page's own.
constexpr std::string_view kPageHead =
    R"~(<!doctype html><html><head><meta charset='utf-8'><title>LyraNexus</title><style>html,body{margin:0;height:100%;background:#F1EEE6;color:#17191a;font:15px/1.5 'DM Sans',system-ui,sans-serif}body{display:grid;place-items:center}#m{max-width:420px;padding:24px;text-align:center}b{font:600 22px Georgia,serif;display:block;margin-bottom:8px}button{margin-top:14px;font:inherit;background:#B8794D;color:#fff;border:0;border-radius:3px;padding:8px 14px;cursor:pointer}</style></head><body><div id='m'><b>LyraNexus</b><span id='t'></span></div><script>var A=)~";
constexpr std::string_view kPageMiddle =
    R"~(;var fr=(navigator.language||'fr').slice(0,2)!=='en';var t=document.getElementById('t');t.textContent=fr?'Ouverture\u2026':'Opening\u2026';function ouvrir(){location.replace(A);}function hors(){t.innerHTML=(fr?'Pas de connexion Internet.<br>LyraNexus s\u2019ouvre avec la version gard\u00e9e '+'s\u2019il a d\u00e9j\u00e0 \u00e9t\u00e9 ouvert une fois en ligne.':'No Internet connection.<br>LyraNexus opens with the saved copy '+'if it was opened online once.')+'<br><button onclick=)~";
constexpr std::string_view kPageTail =
    R"~(>'+(fr?'Ouvrir LyraNexus':'Open LyraNexus')+'</button>';setTimeout(essai,5000);}function essai(){var c=new AbortController(),m=setTimeout(function(){c.abort();},5000);fetch(A,{mode:'no-cors',cache:'no-store',signal:c.signal}).then(function(){clearTimeout(m);ouvrir();}).catch(function(){clearTimeout(m);hors();});}essai();</script></body></html>)~";

bool StartsWith(std::string_view text, std::string_view prefix)
{
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

constexpr char kSeparator = platform::kPathSeparator;

} // namespace

std::string_view AppHost()
{
  return LN_APP_HOST;
}

std::string DefaultStartAddress()
{
  return "https://" + std::string(AppHost()) + "/pro/";
}

std::string SettingsFolder()
{
  const std::string appData = platform::Folders().AppDataFolder();
  if (appData.empty())
    return {};
  std::string folder = appData;
  if (folder.back() != kSeparator)
    folder += kSeparator;
  folder += LnVersion::kProductName;
  platform::Folders().CreateFolder(folder); // fails harmlessly when it exists
  return folder;
}

std::string StartAddressFromOverride(std::string_view text)
{
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  while (!text.empty())
  {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte != ' ' && byte != 0xEF && byte != 0xBB && byte != 0xBF)
      break;
    text.remove_prefix(1);
  }
  if (text.size() >= 8 && StartsWith(text, "https://"))
    return std::string(text);
  return DefaultStartAddress();
}

std::string ResolveStartAddress(const std::string& settingsFolder)
{
  if (settingsFolder.empty())
    return DefaultStartAddress();
  std::string path = settingsFolder;
  if (path.back() != kSeparator)
    path += kSeparator;
  path += kOverrideFileName;
  std::FILE* file = OpenFileUtf8(path, "rb");
  if (!file)
    return DefaultStartAddress();
  char buffer[kOverrideMaxBytes];
  const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  return StartAddressFromOverride(std::string_view(buffer, got));
}

std::string BuildConnectionPage(std::string_view startAddress)
{
  // The address goes into a script string inside an HTML script element:
  // quotes and backslashes would end or bend the string, "<" and ">" could
  // close the element, a line break is not allowed in the string, and a zero
  // byte would end the page where the browser takes it as a C string.
  std::string address;
  address.reserve(startAddress.size());
  for (char c : startAddress)
  {
    if (c == '"' || c == '<' || c == '>' || c == '\\' || c == '\n' || c == '\r' || c == '\0')
      continue;
    address += c;
  }
  std::string page;
  page.reserve(kPageHead.size() + address.size() + kPageMiddle.size() + kPageTail.size() + 12);
  page += kPageHead;
  page += '"';
  page += address;
  page += '"';
  page += kPageMiddle;
  page += "\"ouvrir()\"";
  page += kPageTail;
  return page;
}

bool IsAppAddress(std::string_view url, std::string_view startAddress)
{
  if (startAddress.empty() || StartsWith(url, startAddress))
    return true;
  constexpr std::string_view scheme = "https://";
  if (!StartsWith(url, scheme))
    return false;
  // The host is what the browser will contact: the authority ends at the
  // path, query or fragment, and any "user:password@" in front of it is not
  // part of it. Without this, "https://evil.test#.app-host" or
  // "https://app-host:x@evil.test/" would pass for the app's own.
  std::string_view host = url.substr(scheme.size());
  host = host.substr(0, host.find_first_of("/?#\\"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos)
    host.remove_prefix(at + 1);
  host = host.substr(0, host.find(':'));
  const std::string_view appHost = AppHost();
  if (host == appHost)
    return true;
  return host.size() > appHost.size() + 1 && EndsWith(host, appHost) && host[host.size() - appHost.size() - 1] == '.';
}

std::string AddressOrigin(std::string_view url)
{
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  if (lower(url.substr(0, 5)) == "blob:")
    url.remove_prefix(5);
  const auto colon = url.find(':');
  if (colon == std::string_view::npos)
    return {};
  const std::string scheme = lower(url.substr(0, colon));
  const std::string_view defaultPort = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
  if (defaultPort.empty() || url.substr(colon + 1, 2) != "//")
    return {};
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (const auto cut = authority.rfind(':');
      cut != std::string_view::npos && authority.find(']', cut) == std::string_view::npos)
  {
    host = authority.substr(0, cut);
    port = authority.substr(cut + 1);
  }
  if (host.empty())
    return {};
  std::string origin = scheme + "://" + lower(host);
  if (!port.empty() && port != defaultPort)
    origin.append(":").append(port);
  return origin;
}

bool IsExternalLinkUrl(std::string_view url)
{
  return StartsWith(url, "http://") || StartsWith(url, "https://") || StartsWith(url, "mailto:");
}

std::string_view FileNamePart(std::string_view path)
{
  if (const auto cut = path.find_last_of("\\/"); cut != std::string_view::npos)
    path.remove_prefix(cut + 1);
  return path;
}

std::string DownloadPathOnDesktop(const std::string& desktopFolder, std::string_view proposed,
                                  const std::function<bool(const std::string&)>& exists)
{
  const std::string_view name = FileNamePart(proposed);

  // Windows drops trailing dots and spaces from a file name, so "..", ". ."
  // or "" would all name the Desktop folder itself or its parent, and a
  // device name ("CON.mid", "LPT³") would open the device.
  std::string fileName = NamesFolderOrDevice(name) ? std::string("download") : std::string(name);

  // Without a Desktop folder there is no safe place: the browser keeps its own.
  if (desktopFolder.empty())
    return {};
  std::string folder = desktopFolder;
  if (folder.back() != kSeparator)
    folder += kSeparator;

  std::string path = folder + fileName;
  if (!exists || !exists(path))
    return path;

  // Never replace a file the user already has: "name (n).ext".
  for (int n = 1; n < platform::kMaxNumberedCopies; ++n)
  {
    path = folder + platform::NumberedFileName(fileName, n);
    if (!exists(path))
      return path;
  }
  return {};
}

bool IsSameOrNumberedCopy(std::string_view chosenPath, std::string_view finalPath)
{
  if (chosenPath == finalPath)
    return true;
  const std::string_view name = FileNamePart(chosenPath);
  const std::string_view folder = chosenPath.substr(0, chosenPath.size() - name.size());
  if (name.empty() || !StartsWith(finalPath, folder))
    return false;
  const std::string copy(finalPath.substr(folder.size()));
  for (int n = 1; n < platform::kMaxNumberedCopies; ++n)
    if (copy == platform::NumberedFileName(std::string(name), n))
      return true;
  return false;
}
