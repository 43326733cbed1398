#pragma once
// Where the editor's browser starts and where it may go: the start address
// (with the user's override file), the connection page that probes it, the
// rule that keeps the browser on the web app's own addresses, and the rule
// that puts page downloads on the Desktop. Plain functions over text, except
// SettingsFolder (asks the folder service and creates the folder) and
// ResolveStartAddress (reads the override file); for downloads the plug-in
// supplies the Desktop folder and the check that a name is taken.

#include <functional>
#include <string>
#include <string_view>

// Host name of the web app, fixed at build time (LN_APP_HOST).
std::string_view AppHost();

// "https://" + the app host + "/pro/".
std::string DefaultStartAddress();

// The per-user settings folder (application data + the product name), made
// (or kept) closed to other users; empty when the application-data folder
// is unknown.
std::string SettingsFolder();

// The start address from the bytes of an override file: leading spaces and
// byte-order-mark bytes go, the text ends at its first zero byte or line
// end, trailing spaces go; what remains counts only if it is an https
// address that names one site: printable ASCII without quotes, angle
// brackets or backslashes, no "user@" credentials, a host and, if any, a
// port of digits. Otherwise the default start address.
std::string StartAddressFromOverride(std::string_view fileBytes);

// The start address: "adresse.txt" in the given settings folder, read anew at
// each call (its first 1023 bytes, and only when it is a regular file), or
// the default when it is missing or unfit.
std::string ResolveStartAddress(const std::string& settingsFolder);

// The small page that probes the start address and replaces itself with it,
// or says that the network is down and retries every 5 s.
std::string BuildConnectionPage(std::string_view startAddress);

// True for the web app's own addresses: an https address on the app host or
// one of its subdomains, or on the start address's own site (scheme, host and
// port exactly) under the start address's path. The plug-in's own pages
// (about:, data:) are not among them: a frame of another site can send the
// top-level document there too.
bool IsAppAddress(std::string_view url, std::string_view startAddress);

// The origin of a web address, "scheme://host[:port]" with the scheme and
// host in lower case and the scheme's default port left out; that of the
// address inside a blob: address. Empty for every other address (about:,
// data:, file:, ...), whose documents have no origin of their own to match.
std::string AddressOrigin(std::string_view url);

// True for the only schemes ever handed to the system's shell.
bool IsExternalLinkUrl(std::string_view url);

// The file-name part of a path: the text after its last slash or backslash,
// or all of it when it has neither.
std::string_view FileNamePart(std::string_view path);

// The Desktop path for a download: the file-name part of the proposed path
// (after its last slash or backslash). A name that would not name a file in
// the Desktop folder ("", ".", "..", one that Windows reduces to them by
// dropping trailing dots and spaces, or a device name) becomes "download". When `exists` reports
// the name taken, "name (1).ext", "name (2).ext", ... is used instead; empty
// when every one of them is taken (platform::kMaxNumberedCopies).
std::string DownloadPathOnDesktop(const std::string& desktopFolder, std::string_view proposed,
                                  const std::function<bool(const std::string&)>& exists);

// Whether `finalPath` is `chosenPath` or one of its numbered copies in the
// same folder: a download the browser had to save under the next free name.
bool IsSameOrNumberedCopy(std::string_view chosenPath, std::string_view finalPath);
