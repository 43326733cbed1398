// The host's state stream through IComponent::setState, as a DAW restores
// a project: any bytes, then a getState that must succeed, and a block with
// the host playing, which plays whatever song the project held.

#include "FuzzPlugin.h"

#include "ByteStream.h"

namespace
{

class SinkStream : public Steinberg::U::Implements<Steinberg::U::Directly<Steinberg::IBStream>>
{
public:
  Steinberg::tresult PLUGIN_API read(void*, Steinberg::int32, Steinberg::int32* n) override
  {
    if (n)
      *n = 0;
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult PLUGIN_API write(void*, Steinberg::int32 count, Steinberg::int32* n) override
  {
    written += count;
    if (n)
      *n = count;
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32, Steinberg::int64*) override
  {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override
  {
    if (pos)
      *pos = written;
    return Steinberg::kResultOk;
  }
  Steinberg::int64 written = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  fuzz::Fixture& f = fuzz::Instance();
  auto* component = static_cast<Steinberg::Vst::IComponent*>(f.plugin);
  auto in = Steinberg::owned(new render::ByteStream(std::vector<uint8_t>(data, data + size)));
  component->setState(in);
  auto out = Steinberg::owned(new SinkStream());
  if (component->getState(out) != Steinberg::kResultOk || out->written < 4)
    __builtin_trap();
  f.plugin->IdleTick();
  f.Block(true);
  return 0;
}
