/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Both UTF-8 readers loop over
 * DecodeOne and advance by the length it reports; they differ only in whether a malformed run ends
 * the conversion or becomes U+FFFD. The way back joins surrogate pairs before encoding.
 */
#include "core/Utf16Text.h"

#include <cstdint>

namespace
{

// Decodes one code point at `pos`; returns false (and the length of the
// malformed run to skip, at least 1) when the bytes there are not UTF-8.
bool DecodeOne(std::string_view s, std::size_t pos, char32_t& cp, std::size_t& length)
{
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(pos);
  length = 1;
  if (lead < 0x80)
  {
    cp = lead;
    return true;
  }
  std::size_t need;
  char32_t min;
  // C0 and C1 could only start overlong forms, and F5 upwards only values above U+10FFFF, so no
  // branch takes them.
  if (lead >= 0xC2 && lead <= 0xDF)
  {
    need = 1;
    min = 0x80;
    cp = lead & 0x1F;
  }
  else if (lead >= 0xE0 && lead <= 0xEF)
  {
    need = 2;
    min = 0x800;
    cp = lead & 0x0F;
  }
  else if (lead >= 0xF0 && lead <= 0xF4)
  {
    need = 3;
    min = 0x10000;
    cp = lead & 0x07;
  }
  else
  {
    return false;
  }
  for (std::size_t i = 1; i <= need; ++i)
  {
    if (pos + i >= s.size() || (byte(pos + i) & 0xC0) != 0x80)
    {
      // The byte that broke the sequence is not skipped: in E2 82 41 the length is 2, and 41 is
      // decoded next as "A".
      length = i; // skip the lead and the continuation bytes seen so far
      return false;
    }
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  length = need + 1;
  // Overlong forms fall below min: E0 80 80 decodes to 0, under 0x800. The length already covers
  // the whole sequence, so the lenient reader replaces it with one U+FFFD.
  return cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
  if (cp < 0x10000)
  {
    out.push_back(static_cast<char16_t>(cp));
  }
  else
  {
    // U+1F600 leaves 0xF600, split into D83D and DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

} // namespace

std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8)
{
  std::u16string out;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();)
  {
    char32_t cp = 0;
    std::size_t length = 0;
    if (!DecodeOne(utf8, pos, cp, length))
      return std::nullopt;
    AppendUtf16(out, cp);
    pos += length;
  }
  return out;
}

std::u16string Utf8ToUtf16Lenient(std::string_view utf8)
{
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();)
  {
    char32_t cp = 0;
    std::size_t length = 0;
    AppendUtf16(out, DecodeOne(utf8, pos, cp, length) ? cp : U'\uFFFD');
    pos += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i)
  {
    char32_t cp = utf16[i];
    // The bound is tested before the next unit is read, so a high surrogate at the end counts as
    // unpaired.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
    {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    else if (cp >= 0xD800 && cp <= 0xDFFF)
    {
      cp = 0xFFFD;
    }
    if (cp < 0x80)
    {
      out.push_back(static_cast<char>(cp));
    }
    else if (cp < 0x800)
    {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}
