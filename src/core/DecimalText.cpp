#include "core/DecimalText.h"

#include <charconv>

std::string DecimalText(double value, int decimals)
{
  // Room for the largest double written out in full with its decimals.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc())
    return {};
  return std::string(text, result.ptr);
}
