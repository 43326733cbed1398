#include "platform/sim/SimDragDrop.h"

#include <cstdlib>
#include <cstring>

namespace platform::sim
{

namespace
{

// Rounds a drag may run past its script before the simulation gives up on a
// drop source that never lets the drag end.
constexpr std::size_t kSpareRounds = 16;

// A non-zero-initialised block is filled with this, so that code relying on
// zeroed memory it did not ask for shows up.
constexpr std::uint8_t kDirtyByte = 0xCD;

std::string Utf8(const std::u16string& text)
{
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
  {
    std::uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00u);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (cp < 0x80)
    {
      out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::uint32_t Little32(const std::uint8_t* bytes)
{
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

FORMATETC HDropFormat()
{
  return FORMATETC{kCfHDrop, nullptr, kDvAspectContent, -1, kTymedHGlobal};
}

} // namespace

SimDragDrop::SimDragDrop(SimInput& inputState) : input(inputState)
{
  previous = Install(static_cast<DragDropService*>(this));
}

SimDragDrop::~SimDragDrop()
{
  ReleaseHeldData();
  Install(previous);
  for (void* memory : taskBlocks)
    std::free(memory);
}

HResult SimDragDrop::OleInitialize()
{
  if (initFailure != kSOk)
    return initFailure;
  return oleDepth++ == 0 ? kSOk : kSFalse;
}

void SimDragDrop::OleUninitialize()
{
  if (oleDepth > 0)
    --oleDepth;
  else
    ++unbalancedUninit;
}

std::uint32_t SimDragDrop::KeyState() const
{
  // The key state speaks of logical buttons: the primary one is MK_LBUTTON.
  const bool swapped = input.MouseButtonsSwapped();
  const bool leftDown = (static_cast<std::uint16_t>(input.AsyncKeyState(kVkLButton)) & 0x8000u) != 0;
  const bool rightDown = (static_cast<std::uint16_t>(input.AsyncKeyState(kVkRButton)) & 0x8000u) != 0;
  const bool primary = swapped ? rightDown : leftDown;
  const bool secondary = swapped ? leftDown : rightDown;
  return (primary ? kMkLButton : 0) | (secondary ? kMkRButton : 0);
}

HResult SimDragDrop::DoDragDrop(IDataObject* data, IDropSource* source, std::uint32_t allowedEffects,
                                std::uint32_t* effect)
{
  if (data == nullptr || source == nullptr || effect == nullptr)
    return kEInvalidArg;
  *effect = kDropEffectNone;
  ++drags;
  lastAllowed = allowedEffects;
  dragging = true;
  const std::vector<DragStep> steps = std::move(script);
  script.clear();

  bool over = false;
  HResult result = kDragDropSCancel;
  for (std::size_t round = 0;; ++round)
  {
    bool escape = false;
    const DragStep step = round < steps.size() ? steps[round] : DragStep::ReleaseButton;
    switch (step)
    {
    case DragStep::EnterTarget:
      if (!over)
        Enter(data);
      over = true;
      break;
    case DragStep::LeaveTarget:
      if (over)
        Leave(data);
      over = false;
      break;
    case DragStep::Hover: break;
    case DragStep::PressEscape: escape = true; break;
    case DragStep::ReleaseButton: input.ReleasePrimary(); break;
    }

    const HResult answer = source->QueryContinueDrag(escape ? 1 : 0, KeyState());
    sourceAnswers.push_back(answer);
    if (answer == kDragDropSDrop)
    {
      if (over && accepts && (allowedEffects & kDropEffectCopy) != 0)
      {
        Drop(data);
        *effect = kDropEffectCopy;
      }
      else if (over)
      {
        Leave(data);
      }
      result = kDragDropSDrop;
      break;
    }
    if (answer != kSOk || round > steps.size() + kSpareRounds)
    {
      if (over)
        Leave(data);
      result = answer == kSOk ? kDragDropSCancel : answer;
      break;
    }
    ++feedbackCalls;
    source->GiveFeedback(over && accepts ? (allowedEffects & kDropEffectCopy) : kDropEffectNone);
  }
  dragging = false;
  lastResult = result;
  return result;
}

void SimDragDrop::Enter(IDataObject* data)
{
  ++target.enters;
  data->AddRef(); // held while the pointer is over the target
  IEnumFORMATETC* formats = nullptr;
  if (data->EnumFormatEtc(kDataDirGet, &formats) == kSOk && formats != nullptr)
  {
    FORMATETC format{};
    std::uint32_t fetched = 0;
    while (formats->Next(1, &format, &fetched) == kSOk && fetched == 1)
    {
      target.enumeratedFormats.push_back(format.format);
      if (format.targetDevice != nullptr)
        TaskMemFree(format.targetDevice);
    }
    formats->Release();
  }
  // A host asks for text first (a clip name) and then for files.
  FORMATETC text{kCfUnicodeText, nullptr, kDvAspectContent, -1, kTymedHGlobal};
  target.queries.emplace_back(kCfUnicodeText, data->QueryGetData(&text));
  FORMATETC files = HDropFormat();
  const HResult filesAnswer = data->QueryGetData(&files);
  target.queries.emplace_back(kCfHDrop, filesAnswer);
  accepts = filesAnswer == kSOk;
}

void SimDragDrop::Leave(IDataObject* data)
{
  ++target.leaves;
  accepts = false;
  data->Release();
}

void SimDragDrop::Drop(IDataObject* data)
{
  ++target.drops;
  FORMATETC files = HDropFormat();
  STGMEDIUM medium{};
  target.getDataResult = data->GetData(&files, &medium);
  if (target.getDataResult == kSOk && medium.tymed == kTymedHGlobal && medium.hGlobal != nullptr)
  {
    const std::size_t size = GlobalSize(medium.hGlobal);
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(medium.hGlobal));
    if (bytes != nullptr && size >= sizeof(DROPFILES))
    {
      const std::uint32_t offset = Little32(bytes);
      const bool wide = Little32(bytes + 16) != 0;
      // Read the list entry by entry, as DragQueryFileW does.
      std::size_t at = offset;
      target.listTerminated = false;
      while (wide && at + 2 <= size)
      {
        std::u16string entry;
        while (at + 2 <= size)
        {
          const char16_t c = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
          at += 2;
          if (c == 0)
            break;
          entry.push_back(c);
        }
        if (entry.empty())
        {
          target.listTerminated = true;
          break;
        }
        target.droppedPaths.push_back(Utf8(entry));
        target.droppedWidePaths.push_back(std::move(entry));
      }
    }
    GlobalUnlock(medium.hGlobal);
  }
  // ReleaseStgMedium: without a release interface the receiver frees the block.
  if (target.getDataResult == kSOk && medium.releaseInterface == nullptr && medium.hGlobal != nullptr)
    GlobalFree(medium.hGlobal);
  else if (medium.releaseInterface != nullptr)
    medium.releaseInterface->Release();
  accepts = false;
  if (holdAfterDrop)
    held.push_back(data);
  else
    data->Release();
}

void SimDragDrop::ReleaseHeldData()
{
  std::vector<IDataObject*> releasing;
  releasing.swap(held);
  for (IDataObject* data : releasing)
    data->Release();
}

GlobalHandle SimDragDrop::GlobalAlloc(std::uint32_t flags, std::size_t bytes)
{
  lastAllocFlags = flags;
  if (failAlloc)
    return nullptr;
  auto handle = reinterpret_cast<GlobalHandle>(nextHandle);
  nextHandle += 0x10;
  Block block;
  block.bytes.assign(bytes, (flags & kGmemZeroInit) != 0 ? 0 : kDirtyByte);
  blocks.emplace(handle, std::move(block));
  return handle;
}

void* SimDragDrop::GlobalLock(GlobalHandle handle)
{
  const auto found = blocks.find(handle);
  if (failLock || found == blocks.end())
    return nullptr;
  ++found->second.locks;
  // A zero-sized block still locks to a valid address.
  return found->second.bytes.empty() ? static_cast<void*>(&found->second) : found->second.bytes.data();
}

bool SimDragDrop::GlobalUnlock(GlobalHandle handle)
{
  const auto found = blocks.find(handle);
  if (found == blocks.end() || found->second.locks == 0)
    return false;
  return --found->second.locks > 0;
}

std::size_t SimDragDrop::GlobalSize(GlobalHandle handle)
{
  const auto found = blocks.find(handle);
  return found == blocks.end() ? 0 : found->second.bytes.size();
}

GlobalHandle SimDragDrop::GlobalFree(GlobalHandle handle)
{
  return blocks.erase(handle) == 1 ? nullptr : handle;
}

void* SimDragDrop::TaskMemAlloc(std::size_t bytes)
{
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (memory != nullptr)
    taskBlocks.insert(memory);
  return memory;
}

void SimDragDrop::TaskMemFree(void* memory)
{
  if (memory != nullptr && taskBlocks.erase(memory) == 1)
    std::free(memory);
}

void SimDragDrop::Reset()
{
  ReleaseHeldData();
  script.clear();
  initFailure = kSOk;
  failAlloc = failLock = holdAfterDrop = false;
  target = DropTargetLog{};
  accepts = dragging = false;
  drags = feedbackCalls = oleDepth = unbalancedUninit = 0;
  lastResult = kSOk;
  lastAllowed = lastAllocFlags = 0;
  sourceAnswers.clear();
  blocks.clear();
  for (void* memory : taskBlocks)
    std::free(memory);
  taskBlocks.clear();
}

} // namespace platform::sim
