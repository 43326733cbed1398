// State and view of Vst3Plugin: the host's state stream around the
// plug-in's WriteState/ReadState, the editor views it holds, and host-view resizing.
// Main thread (or the host's state thread for the stream calls).

#include "vst3/Vst3Plugin.h"

#include "vst3/Vst3Parameter.h"
#include "vst3/Vst3PluginView.h"

#include "pluginterfaces/base/ibstream.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace Steinberg;

namespace
{

constexpr int32 kReadStep = 128;

void StoreInt32LE(int32_t value, uint8_t (&bytes)[4])
{
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// One write of `size` bytes that the stream must take whole.
bool WriteWhole(IBStream& stream, const void* data, int32 size)
{
  int32 written = 0;
  return stream.write(const_cast<void*>(data), size, &written) == kResultOk && written == size;
}

int32_t LoadInt32LE(const uint8_t (&bytes)[4])
{
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

} // namespace

tresult PLUGIN_API Vst3Plugin::getState(IBStream* stream)
{
  if (stream == nullptr)
    return kInvalidArgument;
  try
  {
    StateChunk chunk;
    if (!WriteState(chunk))
      return kResultFalse;
    // A stream that took less than the whole state must not pass for a save.
    uint8_t bypassBytes[4];
    StoreInt32LE(Bypassed() ? 1 : 0, bypassBytes);
    if (!WriteWhole(*stream, chunk.Data(), chunk.Size()) || !WriteWhole(*stream, bypassBytes, 4))
      return kResultFalse;
    return kResultOk;
  }
  catch (const std::bad_alloc&)
  {
    return kResultFalse;
  }
}

tresult PLUGIN_API Vst3Plugin::setState(IBStream* stream)
{
  if (stream == nullptr)
    return kInvalidArgument;
  try
  {
    // Where our data starts in the host's stream (normally its beginning).
    int64 start = 0;
    if (stream->tell(&start) != kResultOk || start < 0)
      start = 0;

    // WaveLab reports a failure on the read that reaches the end although
    // it delivered bytes: keep them there and read on.
    const bool keepFailedReads = IdentifiedHost() == static_cast<int32_t>(HostId::WaveLab);
    StateChunk chunk;
    uint8_t buffer[kReadStep];
    for (;;)
    {
      int32 delivered = 0;
      const tresult result = stream->read(buffer, kReadStep, &delivered);
      delivered = std::clamp<int32>(delivered, 0, kReadStep); // never trust a count beyond the buffer
      if (result != kResultOk && !keepFailedReads)
        break;
      if (delivered == 0)
        break;
      chunk.AppendBytes(buffer, delivered);
    }

    // The bypass value follows the plug-in's data: the plug-in reads its
    // data without the stream's last four bytes, so that a stream too short
    // for the bypass is refused before anything is applied. A load is whole
    // or changes nothing. A block the plug-in rejects is a failed load, and
    // the stream is not asked for anything more (a seek before its start is
    // read from memory before its data by some streams, the SDK's own among
    // them).
    const int32_t total = chunk.Size();
    if (total < 4)
      return kResultFalse;
    uint8_t tail[4];
    std::memcpy(tail, chunk.Data() + total - 4, 4);
    chunk.Resize(total - 4);
    const int32_t position = ReadState(chunk, 0);
    if (position < 0)
      return kResultFalse;
    chunk.AppendBytes(tail, 4); // the reserved bytes back: the bypass lies within them or before
    uint8_t bypassBytes[4] = {};
    if (chunk.ReadBytes(position, 4, bypassBytes) < 0)
      return kResultFalse; // not reached: four bytes were held back
    stream->seek(start + position + 4, IBStream::kIBSeekSet, nullptr);

    for (int32_t i = 0; i < ParamCount(); ++i)
    {
      Param* param = GetParam(i);
      if (Vst::Parameter* parameter = parameters.getParameter(static_cast<Vst::ParamID>(i)))
        parameter->setNormalized(param->ToNormalized(param->GetValue()));
    }
    if (bypassParameter)
      bypassParameter->setNormalized(static_cast<double>(LoadInt32LE(bypassBytes)));
    OnStateRestored();
    return kResultOk;
  }
  catch (const std::bad_alloc&)
  {
    return kResultFalse;
  }
}

void Vst3Plugin::OpenEditorIn(Vst3PluginView* view, platform::WindowHandle parent)
{
  if (std::find(openViews.begin(), openViews.end(), view) == openViews.end())
    openViews.push_back(view);
  if (editorView == nullptr || editorView == view)
  {
    editorView = view;
    AttachEditor(parent);
  }
  else
  {
    view->ShowElsewhereNotice(true);
  }
}

void Vst3Plugin::CloseEditorIn(Vst3PluginView* view)
{
  std::erase(openViews, view);
  view->ShowElsewhereNotice(false);
  if (editorView != nullptr && editorView != view)
    return; // the editor stays in the view that shows it
  DetachEditor();
  editorView = nullptr;
  if (!openViews.empty())
  {
    editorView = openViews.front();
    editorView->ShowElsewhereNotice(false);
    AttachEditor(editorView->Parent());
  }
}

bool Vst3Plugin::ResizeHostView(int32_t width, int32_t height)
{
  if (!HasEditor())
    return true;
  if (width != EditorWidth() || height != EditorHeight())
    AskHostToResize(width, height);
  SetEditorSize(width, height);
  return true;
}

bool Vst3Plugin::AskHostToResize(int32_t width, int32_t height)
{
  // The view that shows the editor, else the one created last.
  Vst3PluginView* const view = editorView != nullptr ? editorView : currentView;
  if (view == nullptr || view->Frame() == nullptr)
    return false;
  ViewRect rect(0, 0, width, height);
  return view->Frame()->resizeView(view, &rect) == kResultTrue;
}
