#pragma once
// The host state stream of a project holding one song, as the plug-in's
// setState reads it: the state block's head, the song image, its tail. The
// image is read where it lies, from the song's bytes in memory or a piece at
// a time from its file, so that a large song costs the renderer no copy of
// its own while the plug-in loads it.

#include "HostState.h"
#include "RenderHost.h"

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/ibstream.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class HostStateStream : public Steinberg::U::Implements<Steinberg::U::Directly<Steinberg::IBStream>>
{
public:
  // Null with `error` when the song's file cannot be read or is too large
  // for the state. The song must outlive the stream.
  static Steinberg::IPtr<HostStateStream> Open(const RenderSong& song, const HostStateOptions& options,
                                               std::string& error);

  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override;
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

private:
  HostStateStream() = default;
  // Copies up to `n` song bytes from `offset` into `out`; the count copied.
  int64_t ReadSong(int64_t offset, uint8_t* out, int64_t n);

  std::vector<uint8_t> head;
  std::vector<uint8_t> tail;
  const std::vector<uint8_t>* image = nullptr; // the song in memory, or
  std::ifstream file;                          // its file
  int64_t filePosition = -1;                   // where the next read of it starts, -1: to be sought
  int64_t songSize = 0;
  int64_t position = 0;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
