// The payload of a file export, as the page sends it with tag 105: a 16-bit
// name length, the name and the contents. Whatever the name, the file lands
// in the export folder. An input that starts with 0xFF comes as a page
// message just over the size cap, which is refused unread: nothing exported.

#include "FuzzPlugin.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  fuzz::Fixture& f = fuzz::Instance();
  constexpr int32_t kTagExportFile = 105;
  if (size >= 2 && data[0] == 0xFF)
  {
    f.plugin->OnPageMessage(f.Padded(0, data + 2, size - 2, WebView::kMaxPageMessageBytes + 1 + data[1] % 64));
    f.simulation.Pump();
  }
  else
    f.plugin->ReceiveUiMessage(kTagExportFile, -1, static_cast<int32_t>(size), size == 0 ? nullptr : data);
  f.CheckAndClearExports();
  return 0;
}
