#include "SongJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>

namespace
{

using nlohmann::json;

// The largest beat, as the messages name it.
std::string MaxBeatText()
{
  return std::to_string(static_cast<int64_t>(kMaxSongBeat));
}

// The most notes and pedal holds one image can carry (the converter refuses
// to make an image larger than the plug-in keeps).
uint64_t MaxHolds()
{
  return (uint64_t(kMaxSongImageBytes) - kSongHeaderBytes) / kSongRecordBytes / 2;
}

// Order of events at one beat: releases before presses.
enum Rank : int
{
  // The sort compares these values as numbers, so changing them changes the order in which events
  // at one beat are played.
  kRankNoteOff = 0,
  kRankPedalUp = 1,
  kRankPedalDown = 2,
  kRankNoteOn = 3,
};

// The rank is needed only until the records are sorted; it is not part of the image.
struct RankedRecord
{
  SongRecord record;
  int rank = 0;
};

void AppendLe(std::vector<uint8_t>& out, const void* value, size_t size)
{
  // The image is little-endian, like the machines the tools run on.
  static_assert(std::endian::native == std::endian::little);
  const auto* bytes = static_cast<const uint8_t*>(value);
  out.insert(out.end(), bytes, bytes + size);
}

class Reader
{
public:
  std::string error;

  // Only the first message is kept, so a later failure cannot replace the one that caused the
  // stop.
  bool Fail(const std::string& where, const std::string& what)
  {
    if (error.empty())
      error = where + ": " + what;
    return false;
  }

  // Rejects fields the format does not know, which are most likely typos.
  bool OnlyKnownFields(const json& object, const std::string& where, std::initializer_list<const char*> known)
  {
    for (const auto& item : object.items())
    {
      const std::string& key = item.key();
      bool found = std::any_of(known.begin(), known.end(), [&](const char* k) { return key == k; });
      if (!found)
        return Fail(where, "unknown field \"" + key + "\"");
    }
    return true;
  }

  bool Beat(const json& object, const char* field, const std::string& where, bool required, double& out)
  {
    auto it = object.find(field);
    if (it == object.end())
      return required ? Fail(where, std::string("missing \"") + field + "\"") : true;
    if (!it->is_number())
      return Fail(where, std::string("\"") + field + "\" must be a number of beats");
    double value = it->get<double>();
    if (!std::isfinite(value) || value < 0.0 || value > kMaxSongBeat)
      return Fail(where, std::string("\"") + field + "\" must be from 0 to " + MaxBeatText() + " beats");
    out = value;
    return true;
  }

  bool Integer(const json& object, const char* field, const std::string& where, int low, int high, int& out)
  {
    auto it = object.find(field);
    if (it == object.end())
      return true; // the caller's default stays
    // A value written as 100.0 is a floating-point number to the JSON library and is refused here.
    if (!it->is_number_integer())
      return Fail(where, std::string("\"") + field + "\" must be a whole number");
    // Compared at 64 bits before it is narrowed; cut to 32 bits first, 4294967297 would become 1
    // and pass.
    auto value = it->get<int64_t>();
    if (value < low || value > high)
      return Fail(where,
                  std::string("\"") + field + "\" must be from " + std::to_string(low) + " to " + std::to_string(high));
    out = static_cast<int>(value);
    return true;
  }

  bool Key(const json& object, const std::string& where, int& out)
  {
    auto it = object.find("key");
    if (it == object.end())
      return Fail(where, "missing \"key\"");
    if (it->is_number_integer())
    {
      auto value = it->get<int64_t>();
      if (value < 0 || value > 127)
        return Fail(where, "\"key\" must be from 0 to 127");
      out = static_cast<int>(value);
      return true;
    }
    if (it->is_string())
    {
      out = ParseKeyName(it->get_ref<const std::string&>());
      if (out < 0)
        return Fail(where, "\"key\" \"" + it->get<std::string>() + "\" is not a key name such as C4, F#3 or Bb2");
      return true;
    }
    return Fail(where, "\"key\" must be a key number or a key name");
  }
};

} // namespace

// Adds the letter's semitone, its accidentals and its octave. Bb2 gives 11 - 1 = 10, plus (2 + 1)
// * 12, which is 46.
int ParseKeyName(std::string_view name)
{
  // Semitones are counted from C although the table starts at A, because the octave number changes
  // at C: B3 is 59 and C4 is 60.
  static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
  if (name.empty())
    return -1;
  char letter = name[0];
  // Only the first character is raised to upper case, so "bb2" reads as the note B followed by a
  // flat.
  if (letter >= 'a' && letter <= 'g')
    letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'G')
    return -1;
  int key = kSemitone[letter - 'A'];
  size_t pos = 1;
  // Accidentals add up and may cross the octave: Cb4 is 59 and B#3 is 60.
  while (pos < name.size() && (name[pos] == '#' || name[pos] == 'b'))
    key += name[pos++] == '#' ? 1 : -1;
  bool negative = pos < name.size() && name[pos] == '-';
  if (negative)
    ++pos;
  if (pos >= name.size() || name.size() - pos > 1)
    return -1; // octaves -1 to 9: one digit
  char digit = name[pos];
  if (digit < '0' || digit > '9' || (negative && digit != '1'))
    return -1;
  int octave = negative ? -1 : digit - '0';
  int result = (octave + 1) * 12 + key;
  // The range is checked last because accidentals can leave it: G9 is 127, but G#9 comes to 128
  // and Cb-1 to -1, and both are refused.
  return result >= 0 && result <= 127 ? result : -1;
}

std::vector<uint8_t> EncodeSongImage(double length, const std::vector<SongRecord>& records)
{
  std::vector<uint8_t> image;
  image.reserve(SongImageBytes(records.size()));
  for (char c : kSongMagic)
    image.push_back(static_cast<uint8_t>(c));
  auto count = static_cast<uint32_t>(records.size());
  AppendLe(image, &count, 4);
  AppendLe(image, &length, 8);
  for (const SongRecord& r : records)
  {
    AppendLe(image, &r.beat, 8);
    image.insert(image.end(), {r.status, r.data1, r.data2, 0});
  }
  return image;
}

SongConversion ConvertSongJson(std::string_view text)
{
  SongConversion result;
  json root = json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded())
  {
    result.error = "the song is not valid JSON";
    return result;
  }
  Reader read;
  if (!root.is_object())
  {
    result.error = "the song must be a JSON object with \"notes\"";
    return result;
  }
  read.OnlyKnownFields(root, "song", {"length", "notes", "pedal", "title", "comment"});

  std::vector<RankedRecord> events;
  double lastEnd = 0.0;
  auto add = [&](double beat, uint8_t status, uint8_t d1, uint8_t d2, int rank) {
    events.push_back({{beat, status, d1, d2}, rank});
  };

  // Every note and pedal hold makes two records: a song the plug-in would
  // refuse is refused here, before any of it is read.
  auto notes = root.find("notes");
  auto pedal = root.find("pedal");
  const size_t holds = (notes != root.end() && notes->is_array() ? notes->size() : 0) +
                       (pedal != root.end() && pedal->is_array() ? pedal->size() : 0);
  if (read.error.empty() && SongImageBytes(2 * holds) > uint64_t(kMaxSongImageBytes))
    read.Fail("song", std::to_string(holds) + " notes and pedal holds make a song image of " +
                          std::to_string(SongImageBytes(2 * holds)) + " bytes; the plug-in takes at most " +
                          std::to_string(kMaxSongImageBytes) + " (" + std::to_string(MaxHolds()) +
                          " notes and pedal holds)");

  if (notes == root.end() || !notes->is_array())
    read.Fail("song", "\"notes\" must be a list of notes");
  else
  {
    for (size_t i = 0; i < notes->size() && read.error.empty(); ++i)
    {
      const json& note = (*notes)[i];
      std::string where = "notes[" + std::to_string(i) + "]";
      if (!note.is_object())
      {
        read.Fail(where, "a note must be an object");
        break;
      }
      double start = 0.0, duration = 0.0;
      int key = 0, velocity = 100, channel = 1;
      if (!read.OnlyKnownFields(note, where, {"start", "length", "key", "velocity", "channel"}) ||
          !read.Beat(note, "start", where, true, start) || !read.Beat(note, "length", where, true, duration) ||
          !read.Key(note, where, key) || !read.Integer(note, "velocity", where, 1, 127, velocity) ||
          !read.Integer(note, "channel", where, 1, 16, channel))
        break;
      if (duration <= 0.0)
        read.Fail(where, "\"length\" must be more than 0 beats");
      else if (start + duration > kMaxSongBeat)
        read.Fail(where, "the note must end by beat " + MaxBeatText());
      else
      {
        auto c = static_cast<uint8_t>(channel - 1);
        add(start, static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity),
            kRankNoteOn);
        add(start + duration, static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(key), 0, kRankNoteOff);
        lastEnd = std::max(lastEnd, start + duration);
      }
    }
  }

  if (read.error.empty() && pedal != root.end())
  {
    if (!pedal->is_array())
      read.Fail("song", "\"pedal\" must be a list of pedal holds");
    for (size_t i = 0; pedal->is_array() && i < pedal->size() && read.error.empty(); ++i)
    {
      const json& hold = (*pedal)[i];
      std::string where = "pedal[" + std::to_string(i) + "]";
      if (!hold.is_object())
      {
        read.Fail(where, "a pedal hold must be an object");
        break;
      }
      double start = 0.0, duration = 0.0;
      int channel = 1;
      if (!read.OnlyKnownFields(hold, where, {"start", "length", "channel"}) ||
          !read.Beat(hold, "start", where, true, start) || !read.Beat(hold, "length", where, true, duration) ||
          !read.Integer(hold, "channel", where, 1, 16, channel))
        break;
      if (duration <= 0.0)
        read.Fail(where, "\"length\" must be more than 0 beats");
      else if (start + duration > kMaxSongBeat)
        read.Fail(where, "the hold must end by beat " + MaxBeatText());
      else
      {
        auto status = static_cast<uint8_t>(0xB0 | (channel - 1));
        add(start, status, 64, 127, kRankPedalDown);
        add(start + duration, status, 64, 0, kRankPedalUp);
        lastEnd = std::max(lastEnd, start + duration);
      }
    }
  }

  double length = lastEnd;
  if (read.error.empty() && root.contains("length"))
    read.Beat(root, "length", "song", true, length);
  if (!read.error.empty())
  {
    result.error = read.error;
    return result;
  }

  // The player never plays an event at or after the song's length, so a note
  // or hold ending exactly there is released just before it; otherwise a
  // looping song would carry it over into its next pass.
  for (RankedRecord& e : events)
  {
    bool release = e.rank == kRankNoteOff || e.rank == kRankPedalUp;
    if (e.record.beat > length || (e.record.beat == length && !release))
    {
      result.error = "song: \"length\" " + std::to_string(length) + " cuts off notes or pedal holds (one " +
                     (release ? "ends" : "starts") + " at beat " + std::to_string(e.record.beat) + ")";
      return result;
    }
    if (e.record.beat == length)
      e.record.beat = std::nextafter(length, 0.0);
  }

  std::stable_sort(events.begin(), events.end(), [](const RankedRecord& a, const RankedRecord& b) {
    return a.record.beat != b.record.beat ? a.record.beat < b.record.beat : a.rank < b.rank;
  });
  result.records.reserve(events.size());
  for (const RankedRecord& e : events)
    result.records.push_back(e.record);
  result.length = length;
  result.image = EncodeSongImage(length, result.records);
  result.ok = true;
  return result;
}
