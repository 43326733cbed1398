#include "bridge/ParamDescription.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace
{
// Real values reach the page as the numbers that "%f" text reads back as.
double AsPrintedNumber(double value)
{
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  return std::strtod(text, nullptr);
}
} // namespace

std::string BuildParamDescription(const EditorDelegate& delegate)
{
  using nlohmann::json;
  json params = json::array();
  for (int32_t i = 0; i < delegate.ParamCount(); ++i)
  {
    const Param& param = *delegate.GetParam(i);
    json entry = json::object();
    entry["id"] = i;
    entry["name"] = std::string(param.Name());
    if (const char* type = ParamKindText(param.Kind()))
      entry["type"] = type;
    entry["min"] = AsPrintedNumber(param.MinValue());
    entry["max"] = AsPrintedNumber(param.MaxValue());
    entry["default"] = AsPrintedNumber(param.DefaultValue());
    entry["display_type"] = param.GetShape().DisplayType();
    entry["rate"] = "control";
    params.push_back(std::move(entry));
  }
  const json description = {{"id", "params"}, {"params", std::move(params)}};
  // Names are cut at a fixed size and may end inside a UTF-8 sequence.
  return description.dump(-1, ' ', false, json::error_handler_t::replace);
}
