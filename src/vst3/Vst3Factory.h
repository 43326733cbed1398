#pragma once
// The module's plug-in factory: the SDK's factory offering the one class,
// whose instances a create function builds, one at a time. The module entry
// (src/plugin) names the concrete class; this file knows nothing of it.

#include "pluginterfaces/base/ipluginbase.h"

namespace Vst3Factory
{

// Builds one instance and returns its IAudioProcessor with one reference,
// or null when construction failed.
using CreateFunction = Steinberg::FUnknown* (*)();

// The module's one factory, created on first use with `create` as the
// class's create function; later calls add a reference to it. The factory
// keeps no host context (setHostContext answers kNotImplemented) and hands
// the context to `onHostContext` (the Linux hosts' run loop comes that way).
using HostContextFunction = void (*)(Steinberg::FUnknown* context);
Steinberg::IPluginFactory* Get(CreateFunction create, HostContextFunction onHostContext = nullptr);

// The load counter of the Windows exports InitDll/ExitDll.
class LoadCounter
{
public:
  // True on the call that takes the count from 0 to 1.
  bool Enter() { return ++count == 1; }
  // False when called more often than Enter; the count then stays at zero,
  // so that later pairs still match.
  bool Exit()
  {
    if (count == 0)
      return false;
    --count;
    return true;
  }
  // No InitDll is left unmatched: the host may unload the module now.
  bool Released() const { return count == 0; }

private:
  int count = 0;
};

} // namespace Vst3Factory
