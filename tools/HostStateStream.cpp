/*
 * Presents head, song image and tail as one continuous read-only stream without joining them in
 * memory. Open fixes the three sizes, and read maps the shared position to whichever part holds
 * it, with ReadSong taking the image from memory or from a file. Seeking only moves the position;
 * the file itself is sought at the next read that needs it.
 */
#include "HostStateStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace Steinberg;

// Returns null and sets error when the song cannot be used; on success error is left as it was.
IPtr<HostStateStream> HostStateStream::Open(const RenderSong& song, const HostStateOptions& options, std::string& error)
{
  auto stream = owned(new HostStateStream());
  if (song.imageFile.empty())
  {
    // Only a pointer is kept, so the song must outlive the stream and its image must not change
    // meanwhile.
    stream->image = &song.image;
    stream->songSize = static_cast<int64_t>(song.image.size());
  }
  else
  {
    // Opened at its end, so that tellg gives the size at once. A failed open becomes -1 and is
    // refused below.
    stream->file.open(song.imageFile, std::ios::binary | std::ios::ate);
    stream->songSize = stream->file ? static_cast<int64_t>(stream->file.tellg()) : -1;
    if (stream->songSize < 0)
    {
      error = song.name + ": cannot read the song file";
      return nullptr;
    }
  }
  // The state stores the image's size as an int32.
  if (stream->songSize > std::numeric_limits<int32_t>::max())
  {
    error = song.name + ": the song image is too large for the plug-in's state";
    return nullptr;
  }
  stream->head = HostStateHead(static_cast<size_t>(stream->songSize), options);
  stream->tail = HostStateTail(options);
  return stream;
}

int64_t HostStateStream::ReadSong(int64_t offset, uint8_t* out, int64_t n)
{
  // Cuts the request to what is left of the song: with 100 bytes and offset 90, a request for 64
  // becomes 10.
  n = std::clamp<int64_t>(songSize - offset, 0, n);
  if (n == 0)
    return 0;
  if (image != nullptr)
  {
    std::memcpy(out, image->data() + offset, static_cast<size_t>(n));
    return n;
  }
  // The plug-in reads on from where it stopped: the file is sought only
  // when it does not, so that its buffer serves the small reads.
  if (offset != filePosition)
  {
    // A read that hit the end leaves the file in a failed state, in which seekg would do nothing.
    file.clear();
    file.seekg(offset);
  }
  file.read(reinterpret_cast<char*>(out), n);
  const int64_t got = file.gcount(); // a file cut short since it was opened ends the stream early
  // After a short read the place is marked -1, which matches no offset, so the next read clears
  // the state and seeks.
  filePosition = file ? offset + got : -1;
  return got;
}

tresult PLUGIN_API HostStateStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  const auto headSize = static_cast<int64_t>(head.size());
  const auto tailSize = static_cast<int64_t>(tail.size());
  // One request may span several parts: with a 24-byte head and a 100-byte song, 64 bytes from
  // position 0 are 24 of head and 40 of song. Each pass copies from one part only.
  while (done < numBytes)
  {
    const int64_t want = numBytes - done;
    int64_t got = 0;
    if (position < headSize)
    {
      got = std::min(want, headSize - position);
      std::memcpy(out + done, head.data() + position, static_cast<size_t>(got));
    }
    else if (position < headSize + songSize)
    {
      got = ReadSong(position - headSize, out + done, want);
      // The file gave nothing although its recorded size promised more. Without this break the
      // loop would never end, as the position no longer moves.
      if (got == 0)
        break;
    }
    else if (position < headSize + songSize + tailSize)
    {
      got = std::min(want, headSize + songSize + tailSize - position);
      std::memcpy(out + done, tail.data() + (position - headSize - songSize), static_cast<size_t>(got));
    }
    else
      break;
    position += got;
    done += got;
  }
  if (numBytesRead != nullptr)
    *numBytesRead = static_cast<int32>(done);
  // A short or empty read is still kResultOk; the count tells the caller.
  return kResultOk;
}

tresult PLUGIN_API HostStateStream::write(void*, int32, int32* numBytesWritten)
{
  if (numBytesWritten != nullptr)
    *numBytesWritten = 0;
  return kResultFalse;
}

tresult PLUGIN_API HostStateStream::seek(int64 pos, int32 mode, int64* result)
{
  // Uses the song size taken by Open, even if the file has changed since.
  const int64_t size = static_cast<int64_t>(head.size() + tail.size()) + songSize;
  const int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : size;
  const int64_t target = base + pos;
  // The end is allowed as a target; a refused seek leaves the position unchanged.
  if (target < 0 || target > size)
    return kResultFalse;
  position = target;
  if (result != nullptr)
    *result = position;
  return kResultOk;
}

tresult PLUGIN_API HostStateStream::tell(int64* pos)
{
  if (pos == nullptr)
    return kInvalidArgument;
  *pos = position;
  return kResultOk;
}
