#pragma once
// Opening a file by a UTF-8 path, long paths included.

#include <cstdio>
#include <string>
#include <string_view>

enum class Utf8PathKind
{
  Ascii,     // plain 7-bit text
  MultiByte, // valid UTF-8 with at least one multi-byte sequence
  Invalid,   // bad lead byte, missing continuation byte or overlong three/four-byte form
};

Utf8PathKind ClassifyUtf8Path(std::string_view path);

// Windows' long-path forms for a wide path of 256 characters or more:
// "C:..." gets "\\?\", "\\server\..." becomes "\\?\UNC\server\...", and in such
// a prefixed path every slash turns into a backslash. Shorter paths and other
// long paths come back unchanged.
std::u16string WithLongPathPrefix(std::u16string path);

// Opens `path` (UTF-8) with the C stream `mode`. Multi-byte or long paths go
// through the wide call; if that fails for a mode that would create or change
// the file ("w", "a", "+") the result is null, otherwise (and for short ASCII
// or malformed paths) the path is opened unchanged with the narrow call.
// Outside Windows a mode that writes ("w") replaces the name with a fresh
// file (mode 0600) and never writes through a link or into the file the
// name held. The caller closes the stream with fclose.
std::FILE* OpenFileUtf8(const std::string& path, const char* mode);

// Opens a UTF-16 path with the wide call and no fall-back (elsewhere than on
// Windows the same text in UTF-8). Null when it fails.
std::FILE* OpenFileUtf16(const std::u16string& path, const std::u16string& mode);

// Writes `size` bytes to the stream in one write and closes it. False when
// not every byte reached the file: a full disk may show only at the close,
// when the stream hands over what it buffered. The stream is closed either way.
bool WriteAndClose(std::FILE* file, const void* data, std::size_t size);

// Removes a file by its UTF-8 path, reaching the same file as OpenFileUtf8
// does for a mode that writes; false when nothing was removed.
bool RemoveFileUtf8(const std::string& path);

// Removes a file by its UTF-16 path, as OpenFileUtf16 reaches it.
bool RemoveFileUtf16(const std::u16string& path);
