#pragma once
// UTF-8 <-> UTF-16 conversion for the places where a path crosses into
// Windows' wide calls or into a drop-files block.

#include <optional>
#include <string>
#include <string_view>

// Strict: any malformed sequence, surrogate code point or value above
// U+10FFFF fails the whole conversion.
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8);

// Lenient: every malformed sequence becomes U+FFFD, as Windows' own
// conversion does without its error flag.
std::u16string Utf8ToUtf16Lenient(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
