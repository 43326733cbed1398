#pragma once
// One plug-in parameter: range, shape and display. The value is one atomic
// double so that the audio thread and the UI thread may both read it.

#include "core/Shape.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum class ParamKind : int32_t
{
  None = 0,
  Bool = 1,
  Int = 2,
  Enum = 3,
  Double = 4,
};

// Where a parameter change came from.
enum class ParamSource : int32_t
{
  Reset = 0,
  Host = 1,
  Preset = 2,
  UI = 3,
  EditorDelegate = 4,
  Recompile = 5,
  Unknown = 6,
};

// "Reset", "Host", "Preset", "UI", "Editor Delegate", "Recompile", "Unknown".
const char* ParamSourceText(ParamSource source);

// "bool", "int", "enum", "float"; null for kinds without a name.
const char* ParamKindText(ParamKind kind);

class Param
{
public:
  enum Flags : int32_t
  {
    CannotAutomate = 1,
    Stepped = 2,
    NegateDisplay = 4,
    SignDisplay = 8,
  };

  static constexpr int kTextSize = 32; // name, label, group and display texts, NUL included

  struct DisplayText
  {
    double value = 0.0;
    char text[kTextSize] = {};
  };

  using DisplayFunction = std::function<void(double value, std::string& text)>;

  Param();
  ~Param();
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  double GetValue() const { return value.load(std::memory_order_acquire); }
  double Constrain(double v) const;
  void SetValue(double v) { value.exchange(Constrain(v), std::memory_order_acq_rel); }
  double ToNormalized(double v) const;
  double FromNormalized(double normalized) const;
  // Display text for a normalised value, at most 32 characters.
  void FormatDisplay(double normalized, std::string& text) const;

  // Fills the descriptive fields; kinds other than None come from here.
  void Init(ParamKind kind, const char* paramName, double minimum, double maximum, double step, double defaultVal,
            int32_t flags = 0, const char* labelText = "", const char* groupName = "");
  void SetDisplayText(double forValue, const char* text);

  const char* Name() const { return name; }
  const char* Label() const { return label; }
  const char* Group() const { return group; }
  bool HasFlag(int32_t flag) const { return (paramFlags & flag) != 0; }
  ParamKind Kind() const { return kind; }
  int32_t UnitCode() const { return unitCode; }
  double MinValue() const { return minValue; }
  double MaxValue() const { return maxValue; }
  double StepSize() const { return stepSize; }
  double DefaultValue() const { return defaultValue; }
  const Shape& GetShape() const { return *shape; }
  const std::vector<DisplayText>& DisplayTexts() const { return displayTexts; }
  // Digits after the point in the display text (0: whole numbers).
  int32_t DisplayPrecision() const { return displayPrecision; }
  void SetDisplayPrecision(int32_t digits) { displayPrecision = digits; }
  // Replaces the display text's formatting (still cut at 32 characters).
  void SetDisplayFunction(DisplayFunction function) { displayFunction = std::move(function); }

private:
  ParamKind kind = ParamKind::None;
  int32_t unitCode = 21;
  std::atomic<double> value{0.0};
  double minValue = 0.0;
  double maxValue = 1.0;
  double stepSize = 1.0;
  double defaultValue = 0.0;
  int32_t displayPrecision = 0;
  int32_t paramFlags = 0;
  char name[kTextSize] = {};
  char label[kTextSize] = {};
  char group[kTextSize] = {};
  std::unique_ptr<Shape> shape;
  DisplayFunction displayFunction;
  std::vector<DisplayText> displayTexts;
};
