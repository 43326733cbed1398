// The plug-in's state block in the host project, the settings, and the state
// call that hands the page its state back.

#include "plugin/LyranexusVST.h"

#include "core/Base64.h"
#include "plugin/StrictJson.h"
#include "version.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kStateBlockVersion = 3;
constexpr int32_t kMaxStateBlockVersion = 100;
constexpr int32_t kParamBlockValueBytes = 8; // a parameter block holds one float64 per parameter

// Reads fields one after another; the first read that would leave the chunk
// fails the whole block.
class BlockReader
{
public:
  BlockReader(const StateChunk& source, int32_t start) : chunk(source), position(start) {}

  bool Int32(int32_t& out)
  {
    if (position >= 0)
      position = chunk.ReadInt32(position, out);
    return position >= 0;
  }

  // n bytes (64-bit arithmetic: position + n may not wrap).
  bool Bytes(int64_t n, const uint8_t*& out)
  {
    if (position < 0 || n < 0 || int64_t(position) + n > int64_t(chunk.Size()))
    {
      position = -1;
      return false;
    }
    out = chunk.Data() + position;
    position += int32_t(n);
    return true;
  }

  int32_t Position() const { return position; }

private:
  const StateChunk& chunk;
  int32_t position;
};

bool InRange(int32_t value, int32_t low, int32_t high)
{
  return value >= low && value <= high;
}

// Copies n items into `target`, keeping its buffer unless that is far larger
// than what it now holds.
template <typename Container, typename Item>
void AssignReusing(Container& target, const Item* first, size_t n)
{
  if (n == 0)
    target.clear();
  else
    target.assign(first, first + n);
  if (target.capacity() > 2 * target.size() + 4096)
    target.shrink_to_fit();
}
} // namespace

// The host's save thread (also the constructor, for the "Default" preset).
bool LyranexusVST::WriteState(StateChunk& chunk)
{
  // A chunk that could not grow (the block would pass 2 GiB, or memory ran
  // out) is reported as a failed save, never as a good but truncated one.
  bool written = chunk.AppendInt32(kStateBlockVersion) >= 0;
  {
    // The page state and the song go from our copies straight into the chunk,
    // which is sized for the whole block first: one copy of each, no regrowing.
    std::lock_guard lock(stateMutex);
    const int64_t stateSize = int64_t(chunk.Size()) + 4 + int64_t(pageState.size()) + 16 + int64_t(songBytes.size()) +
                              12 + 8 * int64_t(ParamCount());
    if (stateSize <= INT32_MAX)
      chunk.Reserve(int32_t(stateSize));
    written &= chunk.AppendString(pageState) >= 0; // up to its first zero byte
    written &= chunk.AppendInt32(syncToHost.load() ? 1 : 0) >= 0;
    written &= chunk.AppendInt32(loopSong.load() ? 1 : 0) >= 0;
    written &= chunk.AppendInt32(midiChannel.load()) >= 0;
    written &= chunk.AppendInt32(int32_t(songBytes.size())) >= 0;
    if (!songBytes.empty())
      written &= chunk.AppendBytes(songBytes.data(), int32_t(songBytes.size())) >= 0;
  }
  // The designed size: a project opened on a screen of another scale opens
  // the editor at that screen's scale.
  const double scale = editorScale.load();
  written &= chunk.AppendInt32(int32_t(std::lround(EditorWidth() / scale))) >= 0;
  written &= chunk.AppendInt32(int32_t(std::lround(EditorHeight() / scale))) >= 0;
  written &= chunk.AppendInt32(int32_t(std::lround(double(uiScale) * 100.0))) >= 0; // halves away from zero

  return SerializeParams(chunk) && written;
}

// The host's load thread. The whole block is read before anything is
// applied: a chunk that ends inside it changes nothing.
int32_t LyranexusVST::ReadState(const StateChunk& chunk, int32_t startPos)
{
  int32_t version = 0;
  if (startPos < 0 || chunk.ReadInt32(startPos, version) < 0 || !InRange(version, 1, kMaxStateBlockVersion))
  {
    // A bare parameter block fills the rest of the chunk exactly. Anything
    // else without a block version is a damaged state: taken for parameters,
    // any length would pass and its last bytes would set the bypass.
    if (startPos < 0 || int64_t(chunk.Size()) - startPos != int64_t(kParamBlockValueBytes) * ParamCount())
      return -1;
    return UnserializeParams(chunk, startPos);
  }

  BlockReader reader(chunk, startPos + 4);
  int32_t textLength = 0;
  const uint8_t* textBytes = nullptr;
  int32_t sync = 0, loop = 0, channel = 0, songLength = 0;
  if (!reader.Int32(textLength) || !reader.Bytes(std::max(textLength, 0), textBytes) || !reader.Int32(sync) ||
      !reader.Int32(loop) || !reader.Int32(channel) || !reader.Int32(songLength))
    return -1;

  // A song length the writer never produces is a damaged block: read past,
  // the fields that follow would come from inside the song bytes.
  const uint8_t* song = nullptr;
  if (!InRange(songLength, 0, kMaxSongBytes))
    return -1;
  const bool hasSong = songLength > 0;
  if (hasSong && !reader.Bytes(songLength, song))
    return -1;

  int32_t width = 0, height = 0, zoom = 0;
  const bool hasEditorFields = version >= 3;
  if (hasEditorFields && (!reader.Int32(width) || !reader.Int32(height) || !reader.Int32(zoom)))
    return -1;

  // The page state ends at its first zero byte.
  size_t textSize = 0;
  if (textLength > 0)
  {
    const auto* zero = static_cast<const uint8_t*>(std::memchr(textBytes, 0, size_t(textLength)));
    textSize = zero ? size_t(zero - textBytes) : size_t(textLength);
  }
  std::unique_ptr<Song> decoded;
  if (hasSong)
    decoded = DecodeSong(song, songLength);

  // Apply. The page state is copied straight from the chunk into the buffer
  // it replaces, which a reloaded project of about the same size reuses as it
  // is. A decoded song hands over its copy of the bytes (a large song is then
  // held twice at most, decoded and as bytes, besides the chunk); one that no
  // longer decodes is copied from the chunk, to be saved again unchanged.
  {
    std::lock_guard lock(stateMutex);
    AssignReusing(pageState, reinterpret_cast<const char*>(textBytes), textSize);
    if (decoded)
      songBytes = std::move(decoded->raw);
    else
      AssignReusing(songBytes, song, hasSong ? size_t(songLength) : 0);
  }
  // Out-of-range sizes, zoom and channel are skipped one by one.
  if (hasEditorFields)
  {
    if (InRange(width, kEditorMinWidth, kEditorMaxWidth) && InRange(height, kEditorMinHeight, kEditorMaxHeight))
    {
      const double scale = editorScale.load();
      SetEditorSize(int32_t(std::lround(width * scale)), int32_t(std::lround(height * scale)));
    }
    if (InRange(zoom, 50, 200))
      uiScale = float(zoom) / 100.0f;
  }
  syncToHost.exchange(sync != 0);
  loopSong.exchange(loop != 0);
  if (InRange(channel, 0, 16))
    midiChannel.exchange(channel);
  // A stored song that no longer decodes leaves the player's song in place.
  if (decoded)
    PublishSong(std::move(decoded));
  statePending.exchange(true);

  return UnserializeParams(chunk, reader.Position());
}

// UI thread. Each key on its own; wrong types are ignored.
void LyranexusVST::ApplySettings(const std::string& text)
{
  const auto settings = ParseJsonObject(text);
  if (!settings)
    return;
  if (const auto it = settings->find("sync"); it != settings->end() && it->is_boolean())
    syncToHost.exchange(it->get<bool>());
  if (const auto it = settings->find("boucle"); it != settings->end() && it->is_boolean())
    loopSong.exchange(it->get<bool>());
  if (const auto it = settings->find("canal"); it != settings->end())
  {
    // JSON integers only, signed or unsigned: 3.0 is not one.
    const bool accepted = it->is_number_unsigned()
                              ? it->get<uint64_t>() <= 16
                              : it->is_number_integer() && it->get<int64_t>() >= 0 && it->get<int64_t>() <= 16;
    if (accepted)
      midiChannel.exchange(it->get<int32_t>());
  }
}

// UI thread. {"morceau":<page state or null>,"reglages":{...},"version":"<product version>"},
// base64 inside a guarded call: base64 needs no escaping in a JS string.
void LyranexusVST::PushStateToPage()
{
  // A project may hold a larger state than the page can send (an older
  // version stored any size): it stays in the project, but the page gets
  // none, as its script would be too long for the browser to take.
  std::string text;
  {
    std::lock_guard lock(stateMutex);
    if (pageState.size() <= size_t(kMaxPageStateBytes))
      text = pageState;
  }
  const nlohmann::json settings = {
      {"boucle", loopSong.load()}, {"canal", midiChannel.load()}, {"sync", syncToHost.load()}}; // keys sorted
  std::string state = "{\"morceau\":";
  state += text.empty() ? std::string("null") : text;
  state += ",\"reglages\":";
  state += settings.dump();
  state += ",\"version\":\"";
  state += LnVersion::kText;
  state += "\"}";

  const std::string encoded = EncodeBase64(reinterpret_cast<const uint8_t*>(state.data()), state.size());
  RunScript("if(typeof lnVstEtat==='function'){lnVstEtat('" + encoded + "');}");
}
