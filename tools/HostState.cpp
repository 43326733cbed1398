#include "HostState.h"

namespace
{

void PutInt32(std::vector<uint8_t>& out, int32_t value)
{
  auto v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>(v >> shift));
}

} // namespace

std::vector<uint8_t> BuildHostState(const std::vector<uint8_t>& songImage, const HostStateOptions& options)
{
  std::vector<uint8_t> stream;
  stream.reserve(songImage.size() + 48);
  PutInt32(stream, 3); // state block version
  PutInt32(stream, 0); // page state: none (the page is not part of a render)
  PutInt32(stream, options.syncToHost ? 1 : 0);
  PutInt32(stream, options.loopSong ? 1 : 0);
  PutInt32(stream, options.channel);
  PutInt32(stream, static_cast<int32_t>(songImage.size()));
  stream.insert(stream.end(), songImage.begin(), songImage.end());
  PutInt32(stream, options.editorWidth);
  PutInt32(stream, options.editorHeight);
  PutInt32(stream, options.zoomPercent);
  // The parameter block follows: no parameters, no bytes.
  PutInt32(stream, options.bypassed ? 1 : 0);
  return stream;
}
