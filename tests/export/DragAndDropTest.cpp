/*
 * Exercises the COM-style objects behind a file drag: the data object that hands out a drop-files
 * block, its format enumerator and the drop source. The data object and the enumerator get their
 * memory through CountingMemory, so a test can force failures and count what stays allocated. A
 * path goes into the data object, comes out of GetData as a global block, and is copied and freed
 * by the test in the role of the receiver. The objects are reference counted and start with one
 * reference, so tests end them with Release, not delete.
 */
#include "export/DataObject.h"
#include "export/DropSource.h"
#include "export/EnumFORMATETC.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace
{

using namespace ole;
using DragAndDropHelpers::DataObject;
using DragAndDropHelpers::DropSource;
using DragAndDropHelpers::EnumFORMATETC;

// The defaults, together with kCfHDrop, describe a request the data object accepts. Index -1 asks
// for the whole content, not a single page.
FORMATETC Format(std::uint16_t format, std::uint32_t aspect = kDvAspectContent, std::uint32_t tymed = kTymedHGlobal)
{
  return FORMATETC{format, nullptr, aspect, -1, tymed};
}

// Global and task memory that counts its blocks, fills what it was not asked
// to zero, and fails on request.
class CountingMemory final : public GlobalMemory
{
public:
  // Frees task blocks that a test did not hand back. TaskMemFree takes a block out of the set
  // before freeing it, so none is freed twice.
  ~CountingMemory()
  {
    for (void* memory : taskBlocks)
      std::free(memory);
  }
  // Handles are made-up numbers, 0x1000, 0x1010 and so on, and not addresses, so the bytes can be
  // reached only through GlobalLock. A block requested without the zero flag is filled with 0xCD,
  // which makes any reliance on unrequested zeroing visible in a byte comparison.
  GlobalHandle GlobalAlloc(std::uint32_t flags, std::size_t bytes) override
  {
    lastAllocFlags = flags;
    if (failAlloc)
      return nullptr;
    auto handle = reinterpret_cast<GlobalHandle>(nextHandle);
    nextHandle += 0x10;
    blocks[handle].assign(bytes, (flags & kGmemZeroInit) != 0 ? 0 : 0xCD);
    return handle;
  }
  // The pointer stays valid until GlobalFree: map entries do not move, and a block's vector is not
  // resized after allocation. An unknown handle gives null, just as failLock does.
  void* GlobalLock(GlobalHandle block) override
  {
    const auto found = blocks.find(block);
    return failLock || found == blocks.end() ? nullptr : found->second.data();
  }
  // No lock count is kept; the result only tells whether the block is still live.
  bool GlobalUnlock(GlobalHandle block) override { return blocks.count(block) == 1; }
  std::size_t GlobalSize(GlobalHandle block) override
  {
    const auto found = blocks.find(block);
    return found == blocks.end() ? 0 : found->second.size();
  }
  // Follows the Windows convention: null means freed, and getting the handle back means failure. A
  // second free of the same block therefore returns the handle.
  GlobalHandle GlobalFree(GlobalHandle block) override { return blocks.erase(block) == 1 ? nullptr : block; }
  void* TaskMemAlloc(std::size_t bytes) override
  {
    void* memory = std::malloc(bytes);
    taskBlocks.insert(memory);
    return memory;
  }
  // A pointer that is not in the set, such as one already freed, is ignored. A test notices a
  // missing or doubled free through LiveTaskBlocks, not through a crash.
  void TaskMemFree(void* memory) override
  {
    if (taskBlocks.erase(memory) == 1)
      std::free(memory);
  }

  std::size_t LiveGlobalBlocks() const { return blocks.size(); }
  std::size_t LiveTaskBlocks() const { return taskBlocks.size(); }
  std::uint32_t lastAllocFlags = 0;
  bool failAlloc = false;
  bool failLock = false;

private:
  std::map<GlobalHandle, std::vector<std::uint8_t>> blocks;
  std::uintptr_t nextHandle = 0x1000;
  std::set<void*> taskBlocks;
};

struct DragAndDrop : ::testing::Test
{
  CountingMemory memory;

  // Takes the block out of a successful GetData and frees it, as a receiver does.
  std::vector<std::uint8_t> TakeBlock(STGMEDIUM& medium)
  {
    // Size and bytes must be read before GlobalFree, which destroys the vector that the locked
    // pointer refers to.
    const std::size_t size = memory.GlobalSize(medium.hGlobal);
    const auto* bytes = static_cast<const std::uint8_t*>(memory.GlobalLock(medium.hGlobal));
    std::vector<std::uint8_t> out(bytes, bytes + size);
    memory.GlobalUnlock(medium.hGlobal);
    memory.GlobalFree(medium.hGlobal);
    return out;
  }
};

TEST_F(DragAndDrop, InterfacesAnswerOnlyForThemselvesAndCountReferences)
{
  auto* data = new DataObject("/x", memory);
  auto* source = new DropSource();
  auto* formats = new EnumFORMATETC(Format(kCfHDrop), 0, memory);
  struct Case
  {
    IUnknown* object;
    Guid iid;
    bool known;
  };
  const Case cases[] = {
      {data, kIidIUnknown, true},    {data, kIidIDataObject, true},       {data, kIidIDropSource, false},
      {source, kIidIUnknown, true},  {source, kIidIDropSource, true},     {source, kIidIDataObject, false},
      {formats, kIidIUnknown, true}, {formats, kIidIEnumFORMATETC, true}, {formats, kIidIDropTarget, false},
  };
  for (const Case& c : cases)
  {
    // Starts as a non-null dummy, so the null check below proves that a refused query clears the
    // output.
    void* out = reinterpret_cast<void*>(1);
    const HResult result = c.object->QueryInterface(c.iid, &out);
    if (c.known)
    {
      EXPECT_EQ(result, kSOk);
      EXPECT_EQ(out, c.object);
      // The count falls back to 1 only if QueryInterface added exactly one reference to the one
      // the object was created with.
      EXPECT_EQ(c.object->Release(), 1u);
    }
    else
    {
      EXPECT_EQ(result, kENoInterface);
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(data->AddRef(), 2u);
  EXPECT_EQ(data->Release(), 1u);
  // The last release deletes (AddressSanitizer reports a leak or a double free).
  EXPECT_EQ(data->Release(), 0u);
  EXPECT_EQ(source->Release(), 0u);
  EXPECT_EQ(formats->Release(), 0u);
}

TEST_F(DragAndDrop, OnlyTheFileDropFormatIsOffered)
{
  auto* data = new DataObject("/x", memory);
  struct Case
  {
    const char* what;
    FORMATETC format;
    HResult expected;
  };
  // Aspect and medium are bit masks. A request passes if content and global memory are among its
  // bits, whatever else is set, and fails if either one is absent.
  const Case cases[] = {
      {"files", Format(kCfHDrop), kSOk},
      {"files, more aspects and media",
       Format(kCfHDrop, kDvAspectContent | kDvAspectIcon, kTymedHGlobal | kTymedIStream), kSOk},
      {"text", Format(kCfText), kDvEFormatEtc},
      {"unicode text", Format(kCfUnicodeText), kDvEFormatEtc},
      {"icon aspect", Format(kCfHDrop, kDvAspectIcon), kDvEFormatEtc},
      {"stream medium", Format(kCfHDrop, kDvAspectContent, kTymedIStream), kDvEFormatEtc},
      {"file medium", Format(kCfHDrop, kDvAspectContent, kTymedFile), kDvEFormatEtc},
  };
  for (Case c : cases)
  {
    EXPECT_EQ(data->QueryGetData(&c.format), c.expected) << c.what;
    STGMEDIUM medium{};
    const HResult got = data->GetData(&c.format, &medium);
    EXPECT_EQ(got, c.expected) << c.what;
    if (got == kSOk)
    {
      EXPECT_EQ(medium.tymed, kTymedHGlobal);
      // A null release interface makes the receiver the owner of the block, so TakeBlock has to
      // free it.
      EXPECT_EQ(medium.releaseInterface, nullptr);
      TakeBlock(medium);
    }
  }
  STGMEDIUM medium{};
  EXPECT_EQ(data->QueryGetData(nullptr), kEInvalidArg);
  EXPECT_EQ(data->GetData(nullptr, &medium), kEInvalidArg);
  // Accepted requests were freed by TakeBlock, so zero also means that the refused ones left no
  // block behind.
  EXPECT_EQ(memory.LiveGlobalBlocks(), 0u);
  data->Release();
}

TEST_F(DragAndDrop, GetDataFillsAMovableZeroFilledDropFilesBlock)
{
  // 'é' and 'ü' become single UTF-16 units; a malformed byte becomes U+FFFD.
  auto* data = new DataObject("C:\\T\\\xC3\xA9\xC3\xBC\xFF.mid", memory);
  FORMATETC format = Format(kCfHDrop);
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&format, &medium), kSOk);
  EXPECT_EQ(memory.lastAllocFlags, kGmemMoveable | kGmemZeroInit);
  const std::u16string path = u"C:\\T\\\u00E9\u00FC\uFFFD.mid";
  // The 20-byte DROPFILES header in little-endian order: the offset of the file list, which is 20,
  // then a zero drop point and a zero non-client flag, then 1 for wide characters.
  std::vector<std::uint8_t> expected{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  // Each UTF-16 unit goes low byte first, so 0x00E9 becomes E9 00.
  for (char16_t c : path)
  {
    expected.push_back(static_cast<std::uint8_t>(c & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  expected.insert(expected.end(), 6, 0); // the path's zero, the list's empty entry, two spare bytes
  EXPECT_EQ(TakeBlock(medium), expected);
  // The path has 12 units, so the block has 24 + 2 * 13 = 50 bytes: 20 of header, 24 of path and 6
  // zeros.
  EXPECT_EQ(expected.size(), 24 + 2 * (path.size() + 1));
  data->Release();
}

TEST_F(DragAndDrop, GetDataNeverReportsSuccessWithoutABlock)
{
  auto* data = new DataObject("/x", memory);
  FORMATETC format = Format(kCfHDrop);
  STGMEDIUM medium{};
  memory.failAlloc = true;
  EXPECT_EQ(data->GetData(&format, &medium), kEOutOfMemory);
  // Allocation has to work again, or the next call would stop there and never reach the failing
  // lock.
  memory.failAlloc = false;
  memory.failLock = true;
  EXPECT_EQ(data->GetData(&format, &medium), kEOutOfMemory);
  // The caller must not be left holding the handle of a block that has already been freed.
  EXPECT_EQ(medium.hGlobal, nullptr);
  EXPECT_EQ(memory.LiveGlobalBlocks(), 0u); // the unlockable block was given back
  data->Release();
}

TEST_F(DragAndDrop, UnsupportedDataObjectCallsSayNotImplemented)
{
  auto* data = new DataObject("/x", memory);
  FORMATETC format = Format(kCfHDrop);
  STGMEDIUM medium{};
  FORMATETC canonical = format;
  // Any non-null address will do: the call has to clear this field even though it reports that it
  // is not implemented.
  canonical.targetDevice = reinterpret_cast<TargetDevice*>(&medium);
  std::uint32_t connection = 0;
  IUnknown* advise = nullptr;
  EXPECT_EQ(data->GetDataHere(&format, &medium), kENotImpl);
  EXPECT_EQ(data->GetCanonicalFormatEtc(&format, &canonical), kENotImpl);
  EXPECT_EQ(canonical.targetDevice, nullptr);
  EXPECT_EQ(data->SetData(&format, &medium, 1), kENotImpl);
  EXPECT_EQ(data->DAdvise(&format, 0, nullptr, &connection), kENotImpl);
  EXPECT_EQ(data->DUnadvise(1), kENotImpl);
  EXPECT_EQ(data->EnumDAdvise(&advise), kENotImpl);

  // A non-null dummy again, to show that the refused direction clears the output pointer.
  IEnumFORMATETC* formats = reinterpret_cast<IEnumFORMATETC*>(1);
  EXPECT_EQ(data->EnumFormatEtc(kDataDirGet, nullptr), kEPointer);
  EXPECT_EQ(data->EnumFormatEtc(kDataDirSet, &formats), kENotImpl);
  EXPECT_EQ(formats, nullptr);
  data->Release();
}

TEST_F(DragAndDrop, EnumeratorWalksTheSingleFormatOnce)
{
  auto* data = new DataObject("/x", memory);
  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(data->EnumFormatEtc(kDataDirGet, &formats), kSOk);
  data->Release(); // the enumerator keeps its own copy of the descriptor

  FORMATETC got[2]{};
  // A value no call here would return, so the checks prove that the count is really written,
  // including the zero at the end.
  std::uint32_t fetched = 9;
  EXPECT_EQ(formats->Next(1, got, &fetched), kSOk);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].format, kCfHDrop);
  EXPECT_EQ(got[0].aspect, kDvAspectContent);
  EXPECT_EQ(got[0].index, -1);
  EXPECT_EQ(got[0].tymed, kTymedHGlobal);
  EXPECT_EQ(got[0].targetDevice, nullptr);
  EXPECT_EQ(formats->Next(1, got, &fetched), kSFalse); // past the end
  EXPECT_EQ(fetched, 0u);

  // Skip only ever succeeds for zero at the start.
  EXPECT_EQ(formats->Skip(0), kSFalse);
  EXPECT_EQ(formats->Reset(), kSOk);
  EXPECT_EQ(formats->Skip(0), kSOk);
  EXPECT_EQ(formats->Skip(1), kSFalse);
  // The largest count is -1 when read as signed; it still has to count as too far and must not
  // move the position backwards.
  EXPECT_EQ(formats->Skip(0xFFFFFFFFu), kSFalse);
  EXPECT_EQ(formats->Next(1, got, nullptr), kSOk); // index unchanged by the failed skips

  // The clone starts where its original stands.
  IEnumFORMATETC* clone = nullptr;
  EXPECT_EQ(formats->Clone(nullptr), kEPointer);
  ASSERT_EQ(formats->Clone(&clone), kSOk);
  // The original has just given out its only format, so a copy that started from the beginning
  // would return kSOk here.
  EXPECT_EQ(clone->Next(1, got, nullptr), kSFalse);
  clone->Reset();
  EXPECT_EQ(clone->Next(1, got, nullptr), kSOk);
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(formats->Release(), 0u);
}

TEST_F(DragAndDrop, EnumeratorNextArgumentRules)
{
  auto* formats = new EnumFORMATETC(Format(kCfHDrop), 0, memory);
  FORMATETC got[3]{};
  std::uint32_t fetched = 7;
  // None of the three refused calls may move the position, or the request for three further down
  // would find nothing.
  EXPECT_EQ(formats->Next(2, got, nullptr), kSFalse); // more than one needs a count back
  EXPECT_EQ(formats->Next(0, got, &fetched), kSFalse);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(formats->Next(1, nullptr, &fetched), kSFalse);
  // Asking for three gives the one there is, and says that it is fewer.
  EXPECT_EQ(formats->Next(3, got, &fetched), kSFalse);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].format, kCfHDrop);
  formats->Release();
}

TEST_F(DragAndDrop, EnumeratorCopiesATargetDeviceIntoTaskMemory)
{
  // A target device is a variable-length structure that states its own byte count, so size has to
  // be filled in before it is copied. The offset 12 serves as a mark to recognise in the copy.
  TargetDevice device{};
  device.size = sizeof(TargetDevice);
  device.driverNameOffset = 12;
  FORMATETC format = Format(kCfHDrop);
  format.targetDevice = &device;
  auto* formats = new EnumFORMATETC(format, 0, memory);
  FORMATETC got{};
  ASSERT_EQ(formats->Next(1, &got, nullptr), kSOk);
  ASSERT_NE(got.targetDevice, nullptr);
  EXPECT_NE(got.targetDevice, &device);
  EXPECT_EQ(got.targetDevice->driverNameOffset, 12);
  EXPECT_EQ(memory.LiveTaskBlocks(), 1u);
  // The receiver owns the copy and gives it back through the task allocator. The enumerator is
  // still alive at this point, so the zero count shows that it holds no task block of its own.
  memory.TaskMemFree(got.targetDevice);
  EXPECT_EQ(memory.LiveTaskBlocks(), 0u);
  formats->Release();
}

TEST_F(DragAndDrop, DropSourceFollowsEscapeAndTheLeftButton)
{
  auto* source = new DropSource();
  struct Case
  {
    std::int32_t escape;
    std::uint32_t keys;
    HResult expected;
  };
  // Escape wins over the buttons, and only the value 1 counts as pressed: 2 with the left button
  // down carries on. Without Escape, a released left button means drop, even while the right
  // button is held.
  const Case cases[] = {
      {1, kMkLButton, kDragDropSCancel}, {1, 0, kDragDropSCancel}, {0, kMkLButton, kSOk}, {2, kMkLButton, kSOk},
      {0, kMkRButton, kDragDropSDrop},   {0, 0, kDragDropSDrop},
  };
  for (const Case& c : cases)
    EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.expected) << c.escape << "/" << c.keys;
  EXPECT_EQ(source->GiveFeedback(kDropEffectCopy), kDragDropSUseDefaultCursors);
  source->Release();
}

} // namespace
