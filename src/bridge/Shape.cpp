/*
 * Maps linearly between a parameter's range and 0..1 without clamping: for -10 to 30, normalized
 * 0.25 gives 0, and 0 gives back 0.25.
 */
#include "bridge/Shape.h"

#include "bridge/Param.h"

std::unique_ptr<Shape> ShapeLinear::CloneShape() const
{
  auto copy = std::make_unique<ShapeLinear>();
  copy->shapeData = shapeData;
  return copy;
}

double ShapeLinear::NormalizedToValue(double normalized, const Param& param) const
{
  return param.minValue + (param.maxValue - param.minValue) * normalized;
}

double ShapeLinear::ValueToNormalized(double value, const Param& param) const
{
  return (value - param.minValue) / (param.maxValue - param.minValue);
}
