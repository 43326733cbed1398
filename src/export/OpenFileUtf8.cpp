/*
 * Opens, writes and removes files named by UTF-8 paths. Paths with multi-byte characters, or long
 * ones, go through UTF-16 and the wide calls; short ASCII ones go straight to the narrow calls, as
 * do those the strict conversion rejects. Outside Windows the UTF-16 form is turned back into
 * UTF-8 bytes, and both routes end in OpenNarrow.
 */
#include "export/OpenFileUtf8.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "core/Utf16Text.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{

// Measured in bytes by the UTF-8 functions but in UTF-16 units by WithLongPathPrefix: 100
// three-byte characters are 300 bytes, yet only 100 units, and get no prefix.
constexpr std::size_t kLongPath = 256;

#if !defined(_WIN32)
// A mode that writes ("w...") gets a fresh file: the name is removed, then
// made anew, exclusively and without following a link, so nothing placed
// under the name beforehand (a link to someone's file) is written through.
std::FILE* OpenNarrow(const char* path, const char* mode)
{
  if (mode[0] != 'w')
    return std::fopen(path, mode);
  ::unlink(path);
  const int access = std::strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY;
  // O_EXCL makes the open fail if the name reappears after the unlink. Mode 0600 gives access to
  // the owner only.
  const int descriptor = ::open(path, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0)
    return nullptr;
  std::FILE* file = ::fdopen(descriptor, mode);
  // When fdopen fails the descriptor still belongs to this function.
  if (file == nullptr)
    ::close(descriptor);
  return file;
}
#endif

} // namespace

std::FILE* OpenFileUtf16(const std::u16string& path, const std::u16string& mode)
{
#if defined(_WIN32)
  return _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), reinterpret_cast<const wchar_t*>(mode.c_str()));
#else
  // File names are bytes here: the same text in UTF-8.
  return OpenNarrow(Utf16ToUtf8(path).c_str(), Utf16ToUtf8(mode).c_str());
#endif
}

bool RemoveFileUtf16(const std::u16string& path)
{
#if defined(_WIN32)
  return _wremove(reinterpret_cast<const wchar_t*>(path.c_str())) == 0;
#else
  return std::remove(Utf16ToUtf8(path).c_str()) == 0;
#endif
}

bool WriteAndClose(std::FILE* file, const void* data, std::size_t size)
{
  if (file == nullptr)
    return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  // Closed even after a failed write. The result counts, because buffered bytes may reach the disk
  // only now.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

// Looser than the strict decoder: encoded surrogates and values above U+10FFFF pass as MultiByte
// here and are rejected in Utf8ToUtf16Strict.
Utf8PathKind ClassifyUtf8Path(std::string_view path)
{
  bool multiByte = false;
  for (std::size_t i = 0; i < path.size();)
  {
    const auto lead = static_cast<std::uint8_t>(path[i]);
    if (lead < 0x80)
    {
      ++i;
      continue;
    }
    if (lead <= 0xC1 || lead >= 0xF8)
      return Utf8PathKind::Invalid;
    const std::size_t need = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    if (i + need >= path.size())
      return Utf8PathKind::Invalid; // cut short
    for (std::size_t k = 1; k <= need; ++k)
    {
      if ((static_cast<std::uint8_t>(path[i + k]) & 0xC0) != 0x80)
        return Utf8PathKind::Invalid;
    }
    const auto second = static_cast<std::uint8_t>(path[i + 1]);
    // The smallest proper sequences are E0 A0 80 for U+0800 and F0 90 80 80 for U+10000.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90))
      return Utf8PathKind::Invalid; // overlong
    multiByte = true;
    i += need + 1;
  }
  return multiByte ? Utf8PathKind::MultiByte : Utf8PathKind::Ascii;
}

std::u16string WithLongPathPrefix(std::u16string path)
{
  if (path.size() < kLongPath)
    return path;
  std::u16string prefixed;
  // The length test above guarantees both characters exist. C:/a becomes \\?\C:/a, and \\srv\x
  // becomes \\?\UNC\srv\x; relative paths come back unchanged.
  if (path[1] == u':')
    prefixed = u"\\\\?\\" + path;
  else if (path[0] == u'\\' && path[1] == u'\\')
    prefixed = u"\\\\?\\UNC\\" + path.substr(2);
  else
    return path;
  // Windows does not turn slashes into backslashes behind this prefix, so it is done here.
  for (char16_t& c : prefixed)
  {
    if (c == u'/')
      c = u'\\';
  }
  return prefixed;
}

std::FILE* OpenFileUtf8(const std::string& path, const char* mode)
{
  if (mode == nullptr)
    return nullptr;
  const Utf8PathKind kind = ClassifyUtf8Path(path);
  if (kind == Utf8PathKind::MultiByte || path.size() >= kLongPath)
  {
    if (std::optional<std::u16string> wide = Utf8ToUtf16Strict(path))
    {
#if defined(_WIN32)
      // Only Windows knows the "\\?\" forms; elsewhere they would name another file.
      *wide = WithLongPathPrefix(std::move(*wide));
#endif
      const std::u16string wideMode = Utf8ToUtf16Lenient(mode);
      if (std::FILE* file = OpenFileUtf16(*wide, wideMode))
        return file;
      // A mode that can write stops here, since a narrow retry on Windows could read the bytes in
      // another code page and create a differently named file. Plain reads go on to the narrow
      // call.
      if (std::strpbrk(mode, "+aw") != nullptr)
        return nullptr;
    }
  }
#if defined(_WIN32)
  return std::fopen(path.c_str(), mode);
#else
  return OpenNarrow(path.c_str(), mode);
#endif
}

bool RemoveFileUtf8(const std::string& path)
{
  if (ClassifyUtf8Path(path) == Utf8PathKind::MultiByte || path.size() >= kLongPath)
  {
    if (std::optional<std::u16string> wide = Utf8ToUtf16Strict(path))
    {
#if defined(_WIN32)
      *wide = WithLongPathPrefix(std::move(*wide));
#endif
      // The wide result is final: unlike a read, a failed removal is not retried by the narrow
      // name.
      return RemoveFileUtf16(*wide);
    }
  }
  return std::remove(path.c_str()) == 0;
}
