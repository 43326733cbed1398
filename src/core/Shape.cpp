/*
 * Linear mapping between normalised and real values, leaving limits to Param: over -10 to 30, 0.25
 * gives 0.
 */
#include "core/Shape.h"

#include "core/Param.h"

std::unique_ptr<Shape> ShapeLinear::CloneShape() const
{
  auto copy = std::make_unique<ShapeLinear>();
  copy->shapeData = shapeData;
  return copy;
}

double ShapeLinear::NormalizedToValue(double normalized, const Param& param) const
{
  return param.MinValue() + (param.MaxValue() - param.MinValue()) * normalized;
}

double ShapeLinear::ValueToNormalized(double value, const Param& param) const
{
  // An empty range gives 0/0, a NaN that Param::ToNormalized catches.
  return (value - param.MinValue()) / (param.MaxValue() - param.MinValue());
}
