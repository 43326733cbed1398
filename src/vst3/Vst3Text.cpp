/*
 * Bounds the text first, so the converter gets an explicit length and the input needs no
 * terminator.
 */
#include "vst3/Vst3Text.h"

#include "core/Utf16Text.h"

namespace Vst3Text
{

std::string ToUtf8(const Steinberg::char16* text, int32_t length)
{
  if (text == nullptr)
    return {};
  int32_t count = 0;
  while (count < length && text[count] != 0)
    ++count;
  return Utf16ToUtf8(std::u16string_view(text, static_cast<size_t>(count)));
}

} // namespace Vst3Text
