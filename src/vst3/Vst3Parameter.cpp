/*
 * Presents a framework parameter to the host as a VST3 parameter, and adds the binding's own
 * on/off bypass parameter. The constructor copies the title, unit, step count, default and flags
 * into the SDK's info record once; later conversions between normalised values, plain values and
 * text go through the referenced Param, which must therefore outlive this object. The bypass
 * parameter relies on the SDK's string list instead, and clamps its input before handing it on.
 */
#include "vst3/Vst3Parameter.h"

#include "core/Param.h"
#include "vst3/Vst3Ids.h"
#include "vst3/Vst3Text.h"

#include <cmath>
#include <cstdlib>
#include <string>

using namespace Steinberg;

namespace
{

// The host's 16-bit text as 8-bit text: ASCII stays, anything else becomes
// '?', as an ANSI code page does with characters it cannot show.
std::string NarrowText(const Vst::TChar* text)
{
  std::string out;
  if (text == nullptr)
    return out;
  // The 4096 limit bounds the scan when the host's text has no terminator near.
  for (int32_t i = 0; text[i] != 0 && i < 4096; ++i)
    out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  return out;
}

} // namespace

Vst3Parameter::Vst3Parameter(Param& source, Vst::ParamID id, Vst::UnitID unit) : param(source)
{
  info.id = id;
  Vst3Text::Widen(param.Name(), info.title, 128);

  // The label goes when a fixed text stands for the current value.
  const double current = std::trunc(param.GetValue());
  // Texts are compared with the truncated value, so 2.7 matches an entry for 2. The outcome is
  // fixed at construction and doesn't follow later value changes.
  bool textForValue = false;
  for (const auto& entry : param.DisplayTexts())
    textForValue = textForValue || entry.value == current;
  Vst3Text::Widen(textForValue ? "" : param.Label(), info.units, 128);

  // VST3 counts steps, not values: a range of 0..3 has four values and reports 3, while 0 means
  // continuous.
  info.stepCount = param.Kind() == ParamKind::Double ? 0 : static_cast<int32>(param.MaxValue() - param.MinValue());
  info.defaultNormalizedValue = param.ToNormalized(param.DefaultValue());
  valueNormalized = info.defaultNormalizedValue;
  info.flags = param.HasFlag(Param::CannotAutomate) ? 0 : Vst::ParameterInfo::kCanAutomate;
  if (param.Kind() == ParamKind::Enum)
    info.flags |= Vst::ParameterInfo::kIsList;
  info.unitId = unit;
  precision = param.DisplayPrecision();
}

void Vst3Parameter::toString(Vst::ParamValue normalized, Vst::String128 string) const
{
  std::string text;
  param.FormatDisplay(normalized, text);
  Vst3Text::Widen(text, string, 128);
}

bool Vst3Parameter::fromString(const Vst::TChar* string, Vst::ParamValue& normalized) const
{
  const std::string text = NarrowText(string);
  // Fixed texts are tried before any number is parsed, so an entry that looks like a number still
  // maps to its own value. The match is exact, including case.
  for (const auto& entry : param.DisplayTexts())
  {
    if (text == entry.text)
    {
      normalized = param.ToNormalized(entry.value);
      return true;
    }
  }
  double value = 0.0;
  // Enum and Bool parameters don't parse numbers; text that matches no entry leaves value at 0.0.
  if (param.Kind() != ParamKind::Enum && param.Kind() != ParamKind::Bool)
  {
    // strtod stops at the first character that doesn't fit, so "3.5 dB" reads 3.5, and text
    // without a leading number reads 0.
    value = std::strtod(text.c_str(), nullptr);
    // The sign is turned back before Constrain, because the limits apply to the stored value: a
    // typed 6 becomes -6 and is then clamped.
    if (param.HasFlag(Param::NegateDisplay))
      value = -value;
    value = param.Constrain(value); // rounds to the step when stepped, then clamps
  }
  normalized = param.ToNormalized(value);
  return true;
}

Vst::ParamValue Vst3Parameter::toPlain(Vst::ParamValue normalized) const
{
  return param.FromNormalized(normalized);
}

Vst::ParamValue Vst3Parameter::toNormalized(Vst::ParamValue plainValue) const
{
  return param.ToNormalized(plainValue);
}

//------------------------------------------------------------------------

Vst3BypassParameter::Vst3BypassParameter()
    : StringListParameter(STR16("Bypass"), Vst3Ids::kBypass, STR16(""),
                          Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsList |
                              Vst::ParameterInfo::kIsBypass,
                          Vst::kRootUnitId)
{
  // The order sets the index: "off" is 0 and "on" is 1, which the default of 0.0 relies on.
  appendString(STR16("off"));
  appendString(STR16("on"));
  info.defaultNormalizedValue = 0.0;
  precision = 4;
}

namespace
{

// Not-a-number fails the comparison and becomes 0, so it reads as "off"; 1.7 becomes 1 and reads
// as "on".
double InsideUnit(double value)
{
  if (!(value >= 0.0))
    return 0.0;
  return value > 1.0 ? 1.0 : value;
}

} // namespace

void Vst3BypassParameter::toString(Vst::ParamValue normalized, Vst::String128 string) const
{
  StringListParameter::toString(InsideUnit(normalized), string);
}

// Clamping first keeps the base class's result at one of the two list indices, 0 or 1.
Vst::ParamValue Vst3BypassParameter::toPlain(Vst::ParamValue normalized) const
{
  return StringListParameter::toPlain(InsideUnit(normalized));
}
