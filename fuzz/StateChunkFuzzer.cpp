// The plug-in's state block, as a stored project hands it to ReadState:
// whatever the bytes, reading stays inside the chunk, and what was applied
// can be written again and read back to the same position.

#include "FuzzPlugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  fuzz::Fixture& f = fuzz::Instance();
  StateChunk chunk;
  chunk.AppendBytes(data, static_cast<int32_t>(size));
  int32_t end = f.plugin->ReadState(chunk, 0);
  if (end > chunk.Size())
    __builtin_trap();
  StateChunk saved;
  if (!f.plugin->WriteState(saved))
    __builtin_trap();
  if (f.plugin->ReadState(saved, 0) != saved.Size())
    __builtin_trap(); // a state the plug-in wrote must read back whole
  f.plugin->IdleTick();
  return 0;
}
