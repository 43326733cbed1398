/*
 * Checks how a parameter maps real values to normalised ones and to text: the default state,
 * rounding to steps, clamping to the range and the formatted display. The tests that need a Param
 * build their own, give it a range, step and flags through Init, and compare what comes back. The
 * display cases form a table run through one parameterised test, which formats the normalised form
 * of a real value, so they exercise the mapping as well as the formatting.
 */
#include "core/Param.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

namespace
{
// Sets up the caller's Param and returns the same reference. lo serves twice, as the lower bound
// and as the last number handed to Init.
Param& Stepped(Param& p, double step, double lo, double hi)
{
  p.Init(ParamKind::Double, "p", lo, hi, step, lo, Param::Stepped);
  return p;
}
} // namespace

TEST(Param, StartsInTheDefaultState)
{
  Param p;
  EXPECT_EQ(p.Kind(), ParamKind::None);
  EXPECT_EQ(p.UnitCode(), 21);
  EXPECT_EQ(p.GetValue(), 0.0);
  EXPECT_EQ(p.MinValue(), 0.0);
  EXPECT_EQ(p.MaxValue(), 1.0);
  EXPECT_EQ(p.StepSize(), 1.0);
  EXPECT_STREQ(p.Name(), "");
  EXPECT_EQ(p.GetShape().DisplayType(), 0);
}

TEST(Param, ConstrainRoundsToAGridAnchoredAtZeroThenClamps)
{
  Param p;
  // A grid counted from the minimum would hold 0.1, 0.35, 0.6 and send 0.2 to 0.1. Counted from
  // zero, 0.2 / 0.25 = 0.8 rounds to one step, 0.25.
  Stepped(p, 0.25, 0.1, 1.0);
  EXPECT_DOUBLE_EQ(p.Constrain(0.2), 0.25);
  EXPECT_DOUBLE_EQ(p.Constrain(0.05), 0.1);  // rounds to 0, then clamped
  EXPECT_DOUBLE_EQ(p.Constrain(0.375), 0.5); // half away from zero
  EXPECT_DOUBLE_EQ(p.Constrain(7.0), 1.0);
}

TEST(Param, NormalisationClampsOutOfRangeValues)
{
  Param p;
  p.Init(ParamKind::Double, "gain", -10.0, 10.0, 1.0, 0.0);
  EXPECT_DOUBLE_EQ(p.ToNormalized(25.0), 1.0);
  EXPECT_DOUBLE_EQ(p.ToNormalized(-25.0), 0.0);
  // (5 + 10) / 20 = 0.75, and the other way -10 + 0.25 x 20 = -5.
  EXPECT_DOUBLE_EQ(p.ToNormalized(5.0), 0.75);
  EXPECT_DOUBLE_EQ(p.FromNormalized(0.25), -5.0);
  // Unbounded, 1.5 would give -10 + 1.5 x 20 = 20.
  EXPECT_DOUBLE_EQ(p.FromNormalized(1.5), 10.0); // the shape is applied unclamped, Constrain bounds it
  p.SetValue(99.0);
  EXPECT_DOUBLE_EQ(p.GetValue(), 10.0);

  // An empty range must not hand the host or the page a value that is not a number.
  p.Init(ParamKind::Double, "fixed", 3.0, 3.0, 1.0, 3.0);
  // A plain division by the width would be 0 / 0 here and 4 / 0 for 7.0. NaN equals nothing, so
  // comparing with 0.0 catches it.
  EXPECT_EQ(p.ToNormalized(3.0), 0.0);
  EXPECT_EQ(p.ToNormalized(7.0), 0.0);
}

TEST(Param, ShapeCloneKeepsItsData)
{
  ShapeLinear shape;
  int marker = 0;
  shape.shapeData = &marker;
  auto copy = shape.CloneShape();
  // Comparing addresses shows that the clone holds the same pointer, not a copy of what it points
  // to.
  EXPECT_EQ(static_cast<ShapeLinear&>(*copy).shapeData, &marker);
}

struct DisplayCase
{
  const char* what;
  double minValue, maxValue;
  int32_t precision;
  int32_t flags;
  double value; // real value; shown through its normalised form
  const char* expected;
};

// GoogleTest finds this overload through the namespace of DisplayCase and uses it to print a case,
// so the two must stay in the same namespace.
void PrintTo(const DisplayCase& c, std::ostream* out)
{
  *out << c.what;
}

class ParamDisplay : public ::testing::TestWithParam<DisplayCase>
{};

TEST_P(ParamDisplay, FormatsTheValue)
{
  const DisplayCase& c = GetParam();
  Param p;
  p.Init(ParamKind::Double, "p", c.minValue, c.maxValue, 0.01, c.minValue, c.flags);
  p.SetDisplayPrecision(c.precision);
  std::string text;
  // The value is passed in, not stored in the Param: 12.5 on 0..100 goes in as 0.125 and must come
  // out as 12.500.
  p.FormatDisplay(p.ToNormalized(c.value), text);
  EXPECT_EQ(text, c.expected) << c.what;
}

// Readable case names in the test list instead of a byte dump of the case.
std::string DisplayCaseName(const ::testing::TestParamInfo<DisplayCase>& info)
{
  std::string name;
  // GoogleTest takes only letters, digits and underscores in these names, so "sign shows plus"
  // becomes sign_shows_plus. Names must also be unique, so two texts may not differ in punctuation
  // alone. The cast matters because isalnum is undefined for a negative char.
  for (const char* c = info.param.what; *c != '\0'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

// On -5..5 the halves 2.5 and -2.5 normalise to 0.75 and 0.25, which are exact in binary, so the
// tie survives the round trip. Rounding ties to even, as printf commonly does, would give 2 and -2
// instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamDisplay,
    ::testing::Values(DisplayCase{"sign shows plus", -1, 1, 2, Param::SignDisplay, 0.5, "+0.50"},
                      DisplayCase{"sign leaves zero bare", -1, 1, 2, Param::SignDisplay, 0.0, "0.00"},
                      DisplayCase{"negated zero has no minus", -1, 1, 2, Param::NegateDisplay, 0.0, "0.00"},
                      DisplayCase{"negate flips", -1, 1, 2, Param::NegateDisplay, 0.5, "-0.50"},
                      DisplayCase{"precision 0 rounds half up", -5, 5, 0, 0, 2.5, "3"},
                      DisplayCase{"precision 0 rounds half away from zero", -5, 5, 0, 0, -2.5, "-3"},
                      DisplayCase{"plain fixed point", 0, 100, 3, 0, 12.5, "12.500"}),
    DisplayCaseName);

TEST(Param, DisplayIsCutAt32Characters)
{
  Param p;
  p.Init(ParamKind::Double, "p", 0, 1e40, 0.01, 0);
  p.SetDisplayPrecision(1);
  std::string text;
  p.FormatDisplay(1.0, text);
  char full[128];
  // 1e40 with one decimal has 41 digits, a point and a zero, 43 characters, so the cut at 32 takes
  // effect. The digits come from snprintf because the nearest double is not exactly 1e40.
  std::snprintf(full, sizeof full, "%.1f", 1e40);
  EXPECT_EQ(text, std::string(full).substr(0, 32));
}

TEST(Param, DisplayTextsFunctionsAndEmptyEntries)
{
  Param p;
  p.Init(ParamKind::Enum, "mode", 0, 2, 1, 0, Param::Stepped);
  p.SetDisplayText(0, "Off");
  p.SetDisplayText(1, ""); // does not hide the number
  std::string text;
  p.FormatDisplay(0.0, text);
  EXPECT_EQ(text, "Off");
  // On the range 0..2 the normalised 0.5 is the value 1, whose text is empty.
  p.FormatDisplay(0.5, text);
  EXPECT_EQ(text, "1");
  // The function takes precedence over the texts and receives the real value, 2 for the normalised
  // 1.0.
  p.SetDisplayFunction([](double v, std::string& out) { out = "fn " + std::to_string(static_cast<int>(v)); });
  p.FormatDisplay(1.0, text);
  EXPECT_EQ(text, "fn 2");
  p.SetDisplayFunction([](double, std::string& out) { out = std::string(40, 'x'); });
  p.FormatDisplay(1.0, text);
  EXPECT_EQ(text, std::string(32, 'x')) << "a display function's text is cut at 32 characters too";
}

TEST(Param, SourceAndKindTexts)
{
  EXPECT_STREQ(ParamSourceText(ParamSource::EditorDelegate), "Editor Delegate");
  EXPECT_STREQ(ParamSourceText(ParamSource::Unknown), "Unknown");
  EXPECT_STREQ(ParamKindText(ParamKind::Double), "float");
  // None has no text at all, null rather than an empty string, so a caller must test for it before
  // printing.
  EXPECT_EQ(ParamKindText(ParamKind::None), nullptr);
}
