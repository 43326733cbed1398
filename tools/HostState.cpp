/*
 * Builds the state stream from little-endian 32-bit fields: six before the song image (24 bytes)
 * and four after it (16 bytes). Head and tail can be had separately, so a caller can supply the
 * image itself without copying it.
 */
#include "HostState.h"

namespace
{

// Low byte first, whatever the machine's own order: 1450 is 0x05AA and is written as AA 05 00 00.
void PutInt32(std::vector<uint8_t>& out, int32_t value)
{
  auto v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>(v >> shift));
}

} // namespace

std::vector<uint8_t> HostStateHead(size_t songSize, const HostStateOptions& options)
{
  std::vector<uint8_t> head;
  PutInt32(head, 3); // state block version
  PutInt32(head, 0); // page state: none (the page is not part of a render)
  PutInt32(head, options.syncToHost ? 1 : 0);
  PutInt32(head, options.loopSong ? 1 : 0);
  PutInt32(head, options.channel);
  // The size must fit an int32; HostStateStream::Open checks this before it calls.
  PutInt32(head, static_cast<int32_t>(songSize));
  return head;
}

std::vector<uint8_t> HostStateTail(const HostStateOptions& options)
{
  std::vector<uint8_t> tail;
  PutInt32(tail, options.editorWidth);
  PutInt32(tail, options.editorHeight);
  PutInt32(tail, options.zoomPercent);
  // The parameter block follows: no parameters, no bytes.
  PutInt32(tail, options.bypassed ? 1 : 0);
  return tail;
}

std::vector<uint8_t> BuildHostState(const std::vector<uint8_t>& songImage, const HostStateOptions& options)
{
  std::vector<uint8_t> stream = HostStateHead(songImage.size(), options);
  const std::vector<uint8_t> tail = HostStateTail(options);
  // A 100-byte image makes a stream of 140 bytes.
  stream.reserve(stream.size() + songImage.size() + tail.size());
  stream.insert(stream.end(), songImage.begin(), songImage.end());
  stream.insert(stream.end(), tail.begin(), tail.end());
  return stream;
}
