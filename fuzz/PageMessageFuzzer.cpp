// Page messages as the browser delivers them: any text reaches
// OnPageMessage; tagged messages go on to the plug-in's dispatch (songs,
// state, settings, exports, previews), and a block is rendered after each,
// the host playing or stopped in turn. Exports must stay in their folder.
// An input that starts with 0xFF is sent as a message just over the size
// cap, one that starts with 0xFE as a page state (tag 111) just over its cap:
// both are refused unread.

#include "FuzzPlugin.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  fuzz::Fixture& f = fuzz::Instance();
  if (size >= 2 && data[0] == 0xFF)
    f.plugin->OnPageMessage(f.Padded(0, data + 2, size - 2, WebView::kMaxPageMessageBytes + 1 + data[1] % 64));
  else if (size >= 2 && data[0] == 0xFE)
  {
    const std::string& state =
        f.Padded(1, data + 2, size - 2, size_t(LyranexusVST::kMaxPageStateBytes) + 1 + data[1] % 64);
    f.plugin->ReceiveUiMessage(111, -1, static_cast<int32_t>(state.size()), state.data());
  }
  else
    f.plugin->OnPageMessage(std::string(reinterpret_cast<const char*>(data), size));
  f.simulation.Pump();
  f.plugin->IdleTick();
  static bool playing = false;
  f.Block(playing = !playing);
  f.CheckAndClearExports();
  return 0;
}
