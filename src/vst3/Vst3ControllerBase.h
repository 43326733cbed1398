#pragma once
// The controller side of the VST3 binding below the plug-in class: the
// parameter container it fills, the bypass parameter, and the channel
// context the host last reported. Main thread throughout.

#include "pluginterfaces/vst/vsttypes.h"

#include <cstdint>
#include <string>

namespace Steinberg::Vst
{
class ParameterContainer;
}
class Vst3BypassParameter;

class Vst3ControllerBase
{
public:
  Vst3ControllerBase() = default;
  virtual ~Vst3ControllerBase() = default;
  Vst3ControllerBase(const Vst3ControllerBase&) = delete;
  Vst3ControllerBase& operator=(const Vst3ControllerBase&) = delete;

  // Title of MIDI controller 0..127 ("BankSel.MSB", "Contr. 3", ...).
  static std::string MidiControllerName(int32_t controller);

protected:
  Steinberg::Vst::ParameterContainer* parameterContainer = nullptr;
  Vst3BypassParameter* bypassParameter = nullptr; // owned by the container

  // Channel context: texts in UTF-8, colour as alpha-red-green-blue.
  std::string trackName;
  std::string trackNamespace;
  std::string trackIdentifier;
  int32_t trackNamespaceOrder = 0;
  int32_t trackIndex = 0;
  int32_t trackColour = 0;
};
