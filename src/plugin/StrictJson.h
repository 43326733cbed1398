#pragma once
// Strict JSON for page payloads: one complete value, nothing after it but
// white space, no exceptions.

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// The parsed value when the text is exactly one JSON object; nothing otherwise.
std::optional<nlohmann::json> ParseJsonObject(std::string_view text);
