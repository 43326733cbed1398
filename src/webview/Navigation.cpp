#include "webview/Navigation.h"

#include <algorithm>
#include <string>

#include "core/SafeFileName.h"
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

constexpr std::string_view kHttps = "https://";

char LowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  return true;
}

// An https address cut where the browser cuts it: the authority ends at the
// path, query or fragment (or a backslash, which the browser takes for a
// slash), and any "user:password@" in front of the host is no part of the
// host.
struct HttpsAddress
{
  bool credentials = false;
  std::string_view host; // as written (hosts compare without regard to case)
  std::string_view port; // empty for the default port
  std::string_view rest; // the path, query and fragment
};

bool SplitHttps(std::string_view url, HttpsAddress& out)
{
  if (!StartsWith(url, kHttps))
    return false;
  std::string_view authority = url.substr(kHttps.size());
  const std::size_t end = std::min(authority.find_first_of("/?#\\"), authority.size());
  out.rest = authority.substr(end);
  authority = authority.substr(0, end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
  {
    out.credentials = true;
    authority.remove_prefix(at + 1);
  }
  // A bracketed IPv6 host holds colons of its own.
  std::size_t hostEnd =
      StartsWith(authority, "[") ? std::min(authority.find(']'), authority.size() - 1) + 1 : authority.find(':');
  if (hostEnd < authority.size() && authority[hostEnd] != ':')
    hostEnd = authority.size(); // no port follows: all of it is taken for the host
  out.host = authority.substr(0, hostEnd);
  out.port = hostEnd < authority.size() ? authority.substr(hostEnd + 1) : std::string_view();
  if (out.port == "443")
    out.port = {};
  return true;
}

// A start address the browser loads as it is written and that names one
// site: printable ASCII without the bytes the connection page drops, no
// credentials, a host of letters, digits, dots, dashes and underscores (or
// a bracketed IPv6 address), and a port of digits.
bool IsFitStartAddress(std::string_view text)
{
  for (const char c : text)
    if (c < '!' || c > '~' || c == '"' || c == '<' || c == '>' || c == '\\')
      return false;
  HttpsAddress address;
  if (!SplitHttps(text, address) || address.credentials || address.host.empty())
    return false;
  std::string_view host = address.host;
  std::string_view hostBytes = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-_";
  if (StartsWith(host, "["))
  {
    if (host.size() < 3 || host.back() != ']')
      return false;
    host = host.substr(1, host.size() - 2);
    hostBytes = "0123456789abcdefABCDEF:.";
  }
  return host.find_first_not_of(hostBytes) == std::string_view::npos && address.port.size() <= 5 &&
         address.port.find_first_not_of("0123456789") == std::string_view::npos;
}

// The start address's own site (scheme, host and port, exactly), and
// within it the start address's path as a prefix.
bool IsUnderStartAddress(std::string_view url, std::string_view startAddress)
{
  HttpsAddress start;
  HttpsAddress address;
  if (!IsFitStartAddress(startAddress) || !SplitHttps(startAddress, start) || !SplitHttps(url, address))
    return false;
  return EqualIgnoringAsciiCase(address.host, start.host) && address.port == start.port &&
         StartsWith(address.rest, start.rest);
}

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
  // It holds the browser's data (cookies, downloads under way): no other
  // user may list it, and one an earlier version left open is closed.
  platform::Folders().CreatePrivateFolder(folder);
  return folder;
}

std::string StartAddressFromOverride(std::string_view text)
{
  while (!text.empty())
  {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte != ' ' && byte != 0xEF && byte != 0xBB && byte != 0xBF)
      break;
    text.remove_prefix(1);
  }
  // One line: the address checked is the address the connection page loads.
  text = text.substr(0, text.find_first_of(std::string_view("\0\r\n", 3)));
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  if (IsFitStartAddress(text))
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
  // Read at every navigation decision, so an edit applies at once: only a
  // regular file, and never a wait on what stands at the name.
  std::string bytes;
  if (!platform::Folders().ReadRegularFile(path, kOverrideMaxBytes, bytes))
    return DefaultStartAddress();
  return StartAddressFromOverride(bytes);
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
  if (IsUnderStartAddress(url, startAddress))
    return true;
  // The host is what the browser will contact: without the cut at the path
  // and the credentials, "https://evil.test#.app-host" or
  // "https://app-host:x@evil.test/" would pass for the app's own.
  HttpsAddress address;
  if (!SplitHttps(url, address))
    return false;
  const std::string_view host = address.host;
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
