/*
 * Parses the bytes in one forward pass: a single position moves through the header, the track
 * chunks and their events, and the first broken rule ends the read with an error naming the byte.
 * Deltas are summed into absolute ticks and running status is filled in, so callers get complete
 * events. Check ok first, since a failed result keeps the header fields and tracks read before the
 * failure.
 */
#pragma once
// A small Standard MIDI File reader, written apart from the renderer's
// writer so that the tests check the files against the format itself:
// chunks, variable-length delta times, running status, meta events.

#include <cstdint>
#include <string>
#include <vector>

namespace e2e
{

struct MidiFileEvent
{
  int64_t tick = 0;
  uint8_t status = 0; // 0xFF for meta events
  uint8_t metaType = 0;
  // Holds the payload alone: the status, meta type and length bytes are left out.
  std::vector<uint8_t> data;
};

struct MidiFileContents
{
  bool ok = false;
  std::string error;
  int format = -1;
  int trackCount = 0;
  int division = 0;
  std::vector<std::vector<MidiFileEvent>> tracks;
};

inline MidiFileContents ReadMidiFile(const std::vector<uint8_t>& bytes)
{
  MidiFileContents file;
  size_t pos = 0;
  auto fail = [&](const std::string& why) {
    file.ok = false;
    file.error = why + " at byte " + std::to_string(pos);
    return file;
  };
  // Reads n bytes, most significant first, with no bounds check of its own, so each caller tests
  // the size beforehand. n may be at most 4, the width of the result.
  auto be = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
      v = (v << 8) | bytes[at + static_cast<size_t>(i)];
    return v;
  };
  if (bytes.size() < 14 || std::string(bytes.begin(), bytes.begin() + 4) != "MThd" || be(4, 4) != 6)
    return fail("no MThd header of 6 bytes");
  file.format = static_cast<int>(be(8, 2));
  file.trackCount = static_cast<int>(be(10, 2));
  file.division = static_cast<int>(be(12, 2));
  pos = 14;
  for (int t = 0; t < file.trackCount; ++t)
  {
    if (pos + 8 > bytes.size() ||
        std::string(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos) + 4) != "MTrk")
      return fail("no MTrk chunk");
    size_t end = pos + 8 + be(pos + 4, 4);
    if (end > bytes.size())
      return fail("track runs past the file");
    pos += 8;
    std::vector<MidiFileEvent> events;
    int64_t tick = 0;
    // Zero means that no status has been seen yet; each track starts afresh.
    uint8_t running = 0;
    bool ended = false;
    while (pos < end && !ended)
    {
      uint32_t delta = 0;
      for (int i = 0;; ++i)
      {
        // Seven bits per byte, four bytes at most: 0x81 0x48 gives 1 x 128 + 72 = 200. If the
        // fourth byte still has its high bit set, the next turn fails.
        if (pos >= end || i == 4)
          return fail("bad delta time");
        uint8_t b = bytes[pos++];
        delta = (delta << 7) | (b & 0x7F);
        if ((b & 0x80) == 0)
          break;
      }
      tick += delta;
      if (pos >= end)
        return fail("event missing");
      MidiFileEvent e;
      e.tick = tick;
      uint8_t status = bytes[pos];
      if (status == 0xFF || status == 0xF0 || status == 0xF7)
      {
        ++pos;
        if (status == 0xFF)
        {
          if (pos >= end)
            return fail("meta type missing");
          e.metaType = bytes[pos++];
        }
        uint32_t length = 0;
        for (int i = 0;; ++i)
        {
          if (pos >= end || i == 4)
            return fail("bad length");
          uint8_t b = bytes[pos++];
          length = (length << 7) | (b & 0x7F);
          if ((b & 0x80) == 0)
            break;
        }
        if (pos + length > end)
          return fail("meta or sysex runs past the track");
        e.status = status;
        e.data.assign(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + length));
        pos += length;
        ended = status == 0xFF && e.metaType == 0x2F;
      }
      else
      {
        // Without the high bit this byte is already data, so pos stays on it and the previous
        // status applies.
        if (status & 0x80)
        {
          running = status;
          ++pos;
        }
        else if (running == 0)
          return fail("data byte without a status");
        e.status = running;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
        // messages two.
        int n = (running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0 ? 1 : 2;
        if (pos + static_cast<size_t>(n) > end)
          return fail("channel message runs past the track");
        for (int i = 0; i < n; ++i)
        {
          if (bytes[pos] & 0x80)
            return fail("status byte inside a channel message");
          e.data.push_back(bytes[pos++]);
        }
      }
      events.push_back(std::move(e));
    }
    // The loop also stops at the end-of-track event, so this catches both a track that lacks one
    // and bytes left behind it.
    if (!ended || pos != end)
      return fail("track without its end-of-track event at its end");
    file.tracks.push_back(std::move(events));
  }
  if (pos != bytes.size())
    return fail("bytes after the last track");
  file.ok = true;
  return file;
}

} // namespace e2e
