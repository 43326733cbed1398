// The payload of a file export, as the page sends it with tag 105: a 16-bit
// name length, the name and the contents. Whatever the name, the file lands
// in the export folder.

#include "FuzzPlugin.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  fuzz::Fixture& f = fuzz::Instance();
  constexpr int32_t kTagExportFile = 105;
  f.plugin->ReceiveUiMessage(kTagExportFile, -1, static_cast<int32_t>(size), size == 0 ? nullptr : data);
  f.CheckAndClearExports();
  return 0;
}
