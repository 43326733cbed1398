#pragma once
// The VST3 parameter objects: one Vst3Parameter per framework parameter,
// converting through it, and the bypass switch. Main thread.

#include "vst3/Vst3Plugin.h"

#include "public.sdk/source/vst/vstparameters.h"

class Param;

class Vst3Parameter : public Steinberg::Vst::Parameter
{
public:
  // Filled from the framework parameter, which must outlive this object.
  Vst3Parameter(Param& param, Steinberg::Vst::ParamID id, Steinberg::Vst::UnitID unit);

  void toString(Steinberg::Vst::ParamValue normalized, Steinberg::Vst::String128 string) const override;
  bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& normalized) const override;
  Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalized) const override;
  Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plainValue) const override;

  OBJ_METHODS(Vst3Parameter, Steinberg::Vst::Parameter)

private:
  Param& param;
};

class Vst3BypassParameter : public Steinberg::Vst::StringListParameter
{
public:
  Vst3BypassParameter();

  // A normalised value outside 0..1 (or not a number) is read as the
  // nearest end, so no text lookup leaves the two-entry list.
  void toString(Steinberg::Vst::ParamValue normalized, Steinberg::Vst::String128 string) const override;
  Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalized) const override;

  OBJ_METHODS(Vst3BypassParameter, Steinberg::Vst::StringListParameter)
};
