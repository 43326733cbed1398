// The payload of a file export (tag 105): a 16-bit name length, the name and
// the contents. Whatever the name, the file lands in the export folder.

#include "FuzzPlugin.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  fuzz::Fixture& f = fuzz::Instance();
  f.plugin->ExportFileAndDrag(data, static_cast<int32_t>(size));
  f.CheckAndClearExports();
  return 0;
}
