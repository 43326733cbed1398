#pragma once
// The mapping between a parameter's normalised value (0..1) and its real value.

#include <cstdint>
#include <memory>

class Param;

class Shape
{
public:
  virtual ~Shape() = default;
  virtual std::unique_ptr<Shape> CloneShape() const = 0;
  // Hook for shapes that need the parameter's range up front; nothing calls it.
  virtual void BindShape(const Param& param) {}
  // Sent to the page as "display_type".
  virtual int32_t DisplayType() const = 0;
  virtual double NormalizedToValue(double normalized, const Param& param) const = 0;
  virtual double ValueToNormalized(double value, const Param& param) const = 0;
};

class ShapeLinear : public Shape
{
public:
  std::unique_ptr<Shape> CloneShape() const override;
  int32_t DisplayType() const override { return 0; }
  double NormalizedToValue(double normalized, const Param& param) const override;
  double ValueToNormalized(double value, const Param& param) const override;

  // Carried along by CloneShape; nothing reads it.
  void* shapeData = nullptr;
};
