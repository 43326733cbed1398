#pragma once
// UTF-8 <-> UTF-16 at the Windows calls, with Windows' own conversion
// (malformed input becomes U+FFFD, as the system does without its error flag).

#include <string>
#include <string_view>

namespace platform::win32
{

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

} // namespace platform::win32
