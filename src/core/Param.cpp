/*
 * Keeps a parameter's value inside its range and step grid, and converts it to and from normalised
 * form and display text. Whatever enters or leaves passes through Constrain, while the shape
 * supplies only the curve between the two forms. FormatDisplay tries the display function first,
 * then the fixed texts, then number formatting. Init must run before values are set against the
 * real range, since a new object spans 0 to 1.
 */
#include "core/Param.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Copies text into a fixed field, cut so that the NUL always fits.
void CopyText(char (&field)[Param::kTextSize], const char* text)
{
  std::snprintf(field, sizeof field, "%s", text ? text : "");
}

// Cuts a display text at 32 characters.
void CutDisplay(std::string& text)
{
  if (text.size() > static_cast<size_t>(Param::kTextSize))
    text.resize(Param::kTextSize);
}
} // namespace

const char* ParamSourceText(ParamSource source)
{
  switch (source)
  {
  case ParamSource::Reset: return "Reset";
  case ParamSource::Host: return "Host";
  case ParamSource::Preset: return "Preset";
  case ParamSource::UI: return "UI";
  case ParamSource::EditorDelegate: return "Editor Delegate";
  case ParamSource::Recompile: return "Recompile";
  case ParamSource::Unknown: return "Unknown";
  }
  return "Unknown";
}

const char* ParamKindText(ParamKind kind)
{
  switch (kind)
  {
  case ParamKind::Bool: return "bool";
  case ParamKind::Int: return "int";
  case ParamKind::Enum: return "enum";
  case ParamKind::Double: return "float";
  case ParamKind::None: break;
  }
  return nullptr;
}

Param::Param() : shape(std::make_unique<ShapeLinear>()) {}

Param::~Param() = default;

// Rounding comes before clamping, so both ends stay reachable even off the grid: with range 1 to
// 10 and step 4, 10 rounds to 12 and is clamped back to 10.
double Param::Constrain(double v) const
{
  if (std::isnan(v))
    v = minValue; // a stored or host value that is not a number never becomes the value
  if ((paramFlags & Stepped) != 0 && stepSize != 0.0)
    v = std::round(v / stepSize) * stepSize; // the grid is anchored at 0, not at minValue
  // std::clamp needs its bounds in order, so min and max sort them for a range given high to low.
  return std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
}

double Param::ToNormalized(double v) const
{
  const double normalized = shape->ValueToNormalized(Constrain(v), *this);
  if (std::isnan(normalized))
    return 0.0; // an empty range (minValue == maxValue) has one value: the bottom
  return std::clamp(normalized, 0.0, 1.0);
}

double Param::FromNormalized(double normalized) const
{
  return Constrain(shape->NormalizedToValue(normalized, *this));
}

void Param::FormatDisplay(double normalized, std::string& text) const
{
  double v = Constrain(shape->NormalizedToValue(normalized, *this));
  if (displayFunction)
  {
    displayFunction(v, text);
    CutDisplay(text);
    return;
  }
  for (const DisplayText& entry : displayTexts)
  {
    // Exact comparison works because v is already on the grid; a text set for an off-grid value
    // never matches. The first match decides, so later duplicates are ignored.
    if (entry.value == v)
    {
      if (entry.text[0] != '\0')
      {
        text = entry.text;
        CutDisplay(text);
        return;
      }
      break;
    }
  }
  if ((paramFlags & NegateDisplay) != 0)
    v = -v;
  if (v == 0.0)
    v = 0.0; // never show a negative zero
  char buffer[64];
  if (displayPrecision == 0)
  {
    // Halves round away from zero, so 2.5 shows "3", where "%.0f" would give "2".
    const double rounded = std::round(v);
    const long long whole =
        std::isfinite(rounded) ? static_cast<long long>(std::clamp(rounded, -2147483648.0, 2147483647.0)) : 0;
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(whole));
  }
  else if ((paramFlags & SignDisplay) != 0 && v != 0.0)
  {
    char format[16];
    // Builds the format first: precision 2 gives "%+.2f", so 1.5 shows as "+1.50".
    std::snprintf(format, sizeof format, "%%+.%df", displayPrecision);
    std::snprintf(buffer, sizeof buffer, format, v);
  }
  else
  {
    std::snprintf(buffer, sizeof buffer, "%.*f", displayPrecision, v);
  }
  text = buffer;
  CutDisplay(text);
}

void Param::Init(ParamKind newKind, const char* paramName, double minimum, double maximum, double step,
                 double defaultVal, int32_t flags, const char* labelText, const char* groupName)
{
  kind = newKind;
  CopyText(name, paramName);
  CopyText(label, labelText);
  CopyText(group, groupName);
  minValue = minimum;
  maxValue = maximum;
  stepSize = step;
  paramFlags = flags;
  defaultValue = defaultVal;
  // Must come last: Constrain reads the range, step and flags assigned above.
  SetValue(defaultVal);
}

void Param::SetDisplayText(double forValue, const char* text)
{
  DisplayText entry;
  entry.value = forValue;
  std::snprintf(entry.text, sizeof entry.text, "%s", text ? text : "");
  displayTexts.push_back(entry);
}
