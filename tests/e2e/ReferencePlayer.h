#pragma once
// Where each song event must fall, computed independently of the plug-in:
// the host plays segments of musical time, each from a sample position; an
// event at host beat h of a segment that starts at beat p and sample s
// sounds at sample s + floor((h - p) x rate x 60 / tempo). Notes are counted
// as a player that never leaves a note hanging sends them: a repeated
// note-on first releases the key, a note-off releases only the last
// holder, and every jump or stop releases what sounds (keys ascending,
// channel by channel, then the pedal).

#include "MidiFile.h"
#include "SongJson.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace e2e
{

struct PlayedSegment
{
  int64_t startSample = 0;
  double startBeat = 0.0;
  double endBeat = 0.0;  // the host plays [startBeat, endBeat)
  int64_t endSample = 0; // where the host jumps or stops afterwards: everything is released there
};

inline std::vector<TimedMidi> ExpectedEvents(const std::vector<SongRecord>& records, double length, bool songLoop,
                                             const std::vector<PlayedSegment>& segments, double tempo, double rate)
{
  std::vector<TimedMidi> out;
  uint8_t counts[16][128] = {};
  bool pedal[16] = {};
  auto releaseAll = [&](int64_t sample) {
    for (int c = 0; c < 16; ++c)
    {
      for (int k = 0; k < 128; ++k)
        if (counts[c][k] != 0)
        {
          counts[c][k] = 0;
          out.push_back({sample, static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(k), 0});
        }
      if (pedal[c])
      {
        pedal[c] = false;
        out.push_back({sample, static_cast<uint8_t>(0xB0 | c), 64, 0});
      }
    }
  };
  for (const PlayedSegment& seg : segments)
  {
    // The song events inside the segment, by host beat (song order kept at equal beats).
    std::vector<std::pair<double, SongRecord>> due;
    long passes = songLoop ? static_cast<long>(std::ceil(seg.endBeat / length)) + 1 : 1;
    for (long pass = 0; pass < passes; ++pass)
      for (const SongRecord& r : records)
      {
        double h = r.beat + static_cast<double>(pass) * length;
        if (r.beat < length && h >= seg.startBeat && h < seg.endBeat)
          due.emplace_back(h, r);
      }
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [h, r] : due)
    {
      // An event a hair (under a billionth of a beat) before a sample sounds
      // on it: the converter moves a release at the song's end one double
      // step earlier so that it plays, yet it belongs to the end itself.
      auto sample = seg.startSample +
                    static_cast<int64_t>(
                        std::floor((static_cast<long double>(h - seg.startBeat) + 1e-9L) * rate * 60.0L / tempo));
      int c = r.status & 0x0F, kind = r.status & 0xF0;
      uint8_t& n = counts[c][r.data1];
      if (kind == 0x90 && r.data2 != 0)
      {
        if (n != 0)
          out.push_back({sample, static_cast<uint8_t>(0x80 | c), r.data1, 0});
        if (n < 255)
          ++n;
        out.push_back({sample, r.status, r.data1, r.data2});
      }
      else if (kind == 0x80 || kind == 0x90)
      {
        if (n != 0 && --n == 0)
          out.push_back({sample, static_cast<uint8_t>(0x80 | c), r.data1, 0});
      }
      else if (kind == 0xB0 && r.data1 == 64)
      {
        pedal[c] = r.data2 >= 64;
        out.push_back({sample, r.status, r.data1, r.data2});
      }
    }
    releaseAll(seg.endSample);
  }
  return out;
}

} // namespace e2e
