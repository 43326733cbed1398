#include "plugin/StrictJson.h"

std::optional<nlohmann::json> ParseJsonObject(std::string_view text)
{
  // The parser stops at a zero byte and skips a leading byte order mark; the
  // page's JSON.parse accepts neither, and a page state is handed back to it
  // verbatim.
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF"))
    return std::nullopt;
  // No exceptions: a parse failure yields a discarded value. Trailing
  // non-space characters are a parse failure.
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object())
    return std::nullopt;
  return value;
}
