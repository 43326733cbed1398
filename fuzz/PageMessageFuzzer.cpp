// Page messages as the browser delivers them: any text reaches
// OnPageMessage; tagged messages go on to the plug-in's dispatch (songs,
// state, settings, exports). Exports must stay in their folder.

#include "FuzzPlugin.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  fuzz::Fixture& f = fuzz::Instance();
  f.plugin->OnPageMessage(std::string(reinterpret_cast<const char*>(data), size));
  f.simulation.Pump();
  f.plugin->IdleTick();
  f.CheckAndClearExports();
  return 0;
}
