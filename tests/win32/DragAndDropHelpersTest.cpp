// The OLE objects of a file drag, called as a drop target calls them: the
// data object's formats and CF_HDROP block, its format enumerator, and the
// drop source's answers (the drag through DoDragDrop is Win32DragDropTest).

#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include "win32/DropTarget.h"

#include "platform/win32/DataObject.h"
#include "platform/win32/DropSource.h"
#include "platform/win32/EnumFORMATETC.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{

using platform::win32::DragAndDropHelpers::DataObject;
using platform::win32::DragAndDropHelpers::DropSource;
using platform::win32::DragAndDropHelpers::EnumFORMATETC;
using platform::win32::DragAndDropHelpers::GlobalMemory;

// The defaults describe the one format the data object offers, so a test case changes only the
// field it is about. The -1 for lindex asks for the whole of the data, and the null ptd names no
// target device.
FORMATETC Format(CLIPFORMAT format, DWORD aspect = DVASPECT_CONTENT, DWORD tymed = TYMED_HGLOBAL)
{
  return FORMATETC{format, nullptr, aspect, -1, tymed};
}

// Global memory that keeps its blocks apart, fills what it was not asked to
// zero, and fails where GlobalAlloc and GlobalLock can: on request.
class CountingMemory final : public GlobalMemory
{
public:
  HGLOBAL Alloc(UINT flags, SIZE_T bytes) override
  {
    lastAllocFlags = flags;
    if (failAlloc)
      return nullptr;
    // Handles are plain numbers, 0x1000, 0x1010 and so on, used only as keys of the map. They mean
    // nothing to kernel32, so a medium filled from this memory must be emptied with Take and not
    // with ReleaseStgMedium.
    auto handle = reinterpret_cast<HGLOBAL>(nextHandle);
    nextHandle += 0x10;
    // The 0xCD fill makes a missing GMEM_ZEROINIT visible: a byte that GetData leaves unwritten
    // then differs from the expected zero.
    blocks[handle].assign(bytes, (flags & GMEM_ZEROINIT) != 0 ? 0 : 0xCD);
    return handle;
  }
  void* Lock(HGLOBAL block) override
  {
    const auto found = blocks.find(block);
    // A freed or unknown handle locks to null as well as a requested failure. The pointer stays
    // good while other blocks come and go, because a map does not move its elements.
    return failLock || found == blocks.end() ? nullptr : found->second.data();
  }
  void Unlock(HGLOBAL) override {}
  void Free(HGLOBAL block) override { blocks.erase(block); }

  // What a receiver of the medium finds in it, freed as it frees it.
  std::vector<std::uint8_t> Take(HGLOBAL block)
  {
    // The at() throws for a handle that is not live, so a wrong or already freed handle in a
    // medium fails the test instead of reading as an empty block.
    std::vector<std::uint8_t> contents = blocks.at(block);
    blocks.erase(block);
    return contents;
  }
  std::size_t LiveBlocks() const { return blocks.size(); }

  UINT lastAllocFlags = 0;
  bool failAlloc = false;
  bool failLock = false;

private:
  std::map<HGLOBAL, std::vector<std::uint8_t>> blocks;
  std::uintptr_t nextHandle = 0x1000;
};

// The CF_HDROP block for `path`: the DROPFILES header (the list at 20, wide
// names), the UTF-16 path, its zero, the list's empty entry, two spare bytes.
std::vector<std::uint8_t> DropFilesBytes(const std::u16string& path)
{
  // DROPFILES is 20 bytes, little-endian: the list's offset 20 in the first four, the point and
  // its flag zero in the next twelve, and the wide-names flag 1 at offset 16.
  std::vector<std::uint8_t> bytes{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  for (char16_t c : path)
  {
    // The low byte goes first, as UTF-16 lies in memory on Windows: U+00E9 becomes E9 00.
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.insert(bytes.end(), 6, 0);
  return bytes;
}

TEST(DragAndDropHelpers, InterfacesAnswerOnlyForThemselvesAndCountReferences)
{
  auto* data = new DataObject("C:\\x");
  auto* source = new DropSource();
  auto* formats = new EnumFORMATETC(Format(CF_HDROP), 0);
  struct Case
  {
    IUnknown* object;
    const IID& iid;
    bool known;
  };
  const Case cases[] = {
      {data, IID_IUnknown, true},    {data, IID_IDataObject, true},       {data, IID_IDropSource, false},
      {source, IID_IUnknown, true},  {source, IID_IDropSource, true},     {source, IID_IDataObject, false},
      {formats, IID_IUnknown, true}, {formats, IID_IEnumFORMATETC, true}, {formats, IID_IDropTarget, false},
  };
  for (const Case& c : cases)
  {
    // Starts as a non-null value, so that the refused queries prove that they write null rather
    // than leave the pointer alone.
    void* out = reinterpret_cast<void*>(1);
    const HRESULT result = c.object->QueryInterface(c.iid, &out);
    if (c.known)
    {
      EXPECT_EQ(result, S_OK);
      EXPECT_EQ(out, c.object);
      // A successful query hands out one reference on top of the one from new. Giving it back must
      // leave exactly 1, which also keeps the object alive for the next case.
      EXPECT_EQ(c.object->Release(), 1u);
    }
    else
    {
      EXPECT_EQ(result, E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(data->AddRef(), 2u);
  EXPECT_EQ(data->Release(), 1u);
  EXPECT_EQ(data->Release(), 0u); // the last release deletes
  EXPECT_EQ(source->Release(), 0u);
  EXPECT_EQ(formats->Release(), 0u);
}

TEST(DragAndDropHelpers, OnlyTheFileDropFormatIsOffered)
{
  CountingMemory memory;
  auto* data = new DataObject("C:\\x", memory);
  struct Case
  {
    const char* what;
    FORMATETC format;
    HRESULT expected;
  };
  // Aspect and medium are bit masks, so a request passes when the offered bit is among those asked
  // for, as in the second row. The rows after it change one field each, and each change alone must
  // be enough for a refusal.
  const Case cases[] = {
      {"files", Format(CF_HDROP), S_OK},
      {"files, more aspects and media",
       Format(CF_HDROP, DVASPECT_CONTENT | DVASPECT_ICON, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK},
      {"text", Format(CF_TEXT), DV_E_FORMATETC},
      {"unicode text", Format(CF_UNICODETEXT), DV_E_FORMATETC},
      {"icon aspect", Format(CF_HDROP, DVASPECT_ICON), DV_E_FORMATETC},
      {"stream medium", Format(CF_HDROP, DVASPECT_CONTENT, TYMED_ISTREAM), DV_E_FORMATETC},
      {"file medium", Format(CF_HDROP, DVASPECT_CONTENT, TYMED_FILE), DV_E_FORMATETC},
  };
  // Each case is copied because both calls take a pointer to a non-const FORMATETC, which the
  // const table cannot give.
  for (Case c : cases)
  {
    EXPECT_EQ(data->QueryGetData(&c.format), c.expected) << c.what;
    STGMEDIUM medium{};
    const HRESULT got = data->GetData(&c.format, &medium);
    EXPECT_EQ(got, c.expected) << c.what;
    if (got == S_OK)
    {
      // The medium names the one kind that was delivered, even where the request allowed a stream
      // too.
      EXPECT_EQ(medium.tymed, DWORD{TYMED_HGLOBAL});
      // A null pUnkForRelease makes the receiver the owner of the block, which is why the test
      // takes it out of the memory itself.
      EXPECT_EQ(medium.pUnkForRelease, nullptr);
      memory.Take(medium.hGlobal);
    }
  }
  STGMEDIUM medium{};
  EXPECT_EQ(data->QueryGetData(nullptr), E_INVALIDARG);
  EXPECT_EQ(data->GetData(nullptr, &medium), E_INVALIDARG);
  // Every delivered block was taken above, so zero here shows that the refused requests left no
  // allocation behind.
  EXPECT_EQ(memory.LiveBlocks(), 0u);
  data->Release();
}

TEST(DragAndDropHelpers, GetDataFillsAMovableZeroFilledDropFilesBlock)
{
  // 'é' and 'ü' become single UTF-16 units; a malformed byte becomes U+FFFD.
  const std::string path = "C:\\T\\\xC3\xA9\xC3\xBC\xFF.mid";
  const std::u16string wide = u"C:\\T\\\u00E9\u00FC\uFFFD.mid";
  const std::vector<std::uint8_t> expected = DropFilesBytes(wide);
  // The path has 12 UTF-16 units, so both sides come to 50 bytes: 20 + 24 + 6 on the left and 24 +
  // 2 * 13 on the right.
  ASSERT_EQ(expected.size(), 24 + 2 * (wide.size() + 1));

  CountingMemory memory;
  auto* data = new DataObject(path, memory);
  FORMATETC format = Format(CF_HDROP);
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&format, &medium), S_OK);
  EXPECT_EQ(memory.lastAllocFlags, UINT{GMEM_MOVEABLE | GMEM_ZEROINIT});
  EXPECT_EQ(memory.Take(medium.hGlobal), expected);
  data->Release();

  // In kernel32's memory, as a host reads it (GlobalSize may round up).
  auto* system = new DataObject(path);
  std::vector<std::uint8_t> block;
  std::vector<std::string> paths;
  ASSERT_EQ(win32test::ReadFileDrop(system, block, paths), S_OK);
  ASSERT_GE(block.size(), expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + std::ptrdiff_t(expected.size())), expected);
  // The replacement character comes back as EF BF BD, so the path a host reads is not the byte
  // string that went in when that string held malformed UTF-8.
  EXPECT_EQ(paths, std::vector<std::string>{"C:\\T\\\xC3\xA9\xC3\xBC\xEF\xBF\xBD.mid"});
  system->Release();
}

TEST(DragAndDropHelpers, GetDataNeverReportsSuccessWithoutABlock)
{
  CountingMemory memory;
  auto* data = new DataObject("C:\\x", memory);
  FORMATETC format = Format(CF_HDROP);
  STGMEDIUM medium{};
  // The two failures are tried one at a time. With allocation failing there is nothing to free;
  // with only the lock failing a block already exists and has to be freed before the error is
  // returned.
  memory.failAlloc = true;
  EXPECT_EQ(data->GetData(&format, &medium), E_OUTOFMEMORY);
  memory.failAlloc = false;
  memory.failLock = true;
  EXPECT_EQ(data->GetData(&format, &medium), E_OUTOFMEMORY);
  // A handle left in the medium would invite the caller to release a block that is already gone.
  EXPECT_EQ(medium.hGlobal, nullptr);
  EXPECT_EQ(memory.LiveBlocks(), 0u); // the unlockable block was given back
  data->Release();
}

TEST(DragAndDropHelpers, UnsupportedDataObjectCallsSayNotImplemented)
{
  auto* data = new DataObject("C:\\x");
  FORMATETC format = Format(CF_HDROP);
  STGMEDIUM medium{};
  DVTARGETDEVICE device{};
  FORMATETC canonical = format;
  // Set to a real address first, so that the null expected below can only come from the call,
  // which clears the device although it answers E_NOTIMPL.
  canonical.ptd = &device;
  DWORD connection = 0;
  IEnumSTATDATA* advise = nullptr;
  EXPECT_EQ(data->GetDataHere(&format, &medium), E_NOTIMPL);
  EXPECT_EQ(data->GetCanonicalFormatEtc(&format, &canonical), E_NOTIMPL);
  EXPECT_EQ(canonical.ptd, nullptr);
  EXPECT_EQ(data->SetData(&format, &medium, TRUE), E_NOTIMPL);
  EXPECT_EQ(data->DAdvise(&format, 0, nullptr, &connection), E_NOTIMPL);
  EXPECT_EQ(data->DUnadvise(1), E_NOTIMPL);
  EXPECT_EQ(data->EnumDAdvise(&advise), E_NOTIMPL);

  // Not null on purpose: the refused direction has to overwrite it with null.
  IEnumFORMATETC* formats = reinterpret_cast<IEnumFORMATETC*>(1);
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_GET, nullptr), E_POINTER);
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
  EXPECT_EQ(formats, nullptr);
  data->Release();
}

TEST(DragAndDropHelpers, EnumeratorWalksTheSingleFormatOnce)
{
  auto* data = new DataObject("C:\\x");
  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  data->Release(); // the enumerator keeps its own copy of the descriptor

  FORMATETC got[2]{};
  // A value no call here should report, so the 1 below proves that the count was written.
  ULONG fetched = 9;
  EXPECT_EQ(formats->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].cfFormat, CF_HDROP);
  EXPECT_EQ(got[0].dwAspect, DWORD{DVASPECT_CONTENT});
  EXPECT_EQ(got[0].lindex, -1);
  EXPECT_EQ(got[0].tymed, DWORD{TYMED_HGLOBAL});
  EXPECT_EQ(got[0].ptd, nullptr);
  EXPECT_EQ(formats->Next(1, got, &fetched), S_FALSE); // past the end
  EXPECT_EQ(fetched, 0u);

  // Skip only ever succeeds for zero at the start.
  EXPECT_EQ(formats->Skip(0), S_FALSE);
  EXPECT_EQ(formats->Reset(), S_OK);
  EXPECT_EQ(formats->Skip(0), S_OK);
  EXPECT_EQ(formats->Skip(1), S_FALSE);
  // The largest count a ULONG can hold must be refused like any other that goes past the end.
  EXPECT_EQ(formats->Skip(0xFFFFFFFFu), S_FALSE);
  EXPECT_EQ(formats->Next(1, got, nullptr), S_OK); // index unchanged by the failed skips

  // The clone starts where its original stands.
  IEnumFORMATETC* clone = nullptr;
  EXPECT_EQ(formats->Clone(nullptr), E_POINTER);
  ASSERT_EQ(formats->Clone(&clone), S_OK);
  // The original has just given out its only element, so the clone is at the end as well and has
  // nothing to give until it is reset.
  EXPECT_EQ(clone->Next(1, got, nullptr), S_FALSE);
  clone->Reset();
  EXPECT_EQ(clone->Next(1, got, nullptr), S_OK);
  // Original and clone count their references separately, so each one goes with its own single
  // release.
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(formats->Release(), 0u);
}

TEST(DragAndDropHelpers, EnumeratorNextArgumentRules)
{
  auto* formats = new EnumFORMATETC(Format(CF_HDROP), 0);
  FORMATETC got[3]{};
  ULONG fetched = 7;
  EXPECT_EQ(formats->Next(2, got, nullptr), S_FALSE); // more than one needs a count back
  EXPECT_EQ(formats->Next(0, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // This refusal and the two before it must not use up the element, or the request for three below
  // would find none.
  EXPECT_EQ(formats->Next(1, nullptr, &fetched), S_FALSE);
  // Asking for three gives the one there is, and says that it is fewer.
  EXPECT_EQ(formats->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].cfFormat, CF_HDROP);
  formats->Release();
}

TEST(DragAndDropHelpers, EnumeratorCopiesATargetDeviceIntoTaskMemory)
{
  DVTARGETDEVICE device{};
  // The structure carries its own size, which is how a copier knows how many bytes to take.
  device.tdSize = sizeof(DVTARGETDEVICE);
  // Only a recognisable value, looked for in the copy below.
  device.tdDriverNameOffset = 12;
  FORMATETC format = Format(CF_HDROP);
  format.ptd = &device;
  auto* formats = new EnumFORMATETC(format, 0);
  FORMATETC got{};
  ASSERT_EQ(formats->Next(1, &got, nullptr), S_OK);
  ASSERT_NE(got.ptd, nullptr);
  // The device lives on this test's stack, so an enumerator that passed the pointer on would be
  // caught here.
  EXPECT_NE(got.ptd, &device);
  EXPECT_EQ(got.ptd->tdDriverNameOffset, 12);
  // The receiver frees it with the task allocator, which must know the block.
  IMalloc* taskMemory = nullptr;
  ASSERT_EQ(CoGetMalloc(1, &taskMemory), S_OK);
  // The task allocator reports the size of a block it owns, which shows both where the copy came
  // from and that it has the full length.
  EXPECT_EQ(taskMemory->GetSize(got.ptd), SIZE_T{sizeof(DVTARGETDEVICE)});
  taskMemory->Release();
  // The copy is freed while the enumerator is still alive, so the two must not share a block; the
  // release that follows would otherwise touch freed memory.
  CoTaskMemFree(got.ptd);
  formats->Release();
}

TEST(DragAndDropHelpers, DropSourceFollowsEscapeAndTheLeftButton)
{
  auto* source = new DropSource();
  struct Case
  {
    BOOL escape;
    DWORD keys;
    HRESULT expected;
  };
  // Escape is looked at before the buttons, so it cancels whether or not the left one is down.
  // Only the exact value TRUE counts as Escape: with 2 the drag goes on. A held right button does
  // not keep the drag alive, so it drops like no button at all.
  const Case cases[] = {
      {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
      {TRUE, 0, DRAGDROP_S_CANCEL},
      {FALSE, MK_LBUTTON, S_OK},
      {2, MK_LBUTTON, S_OK},
      {FALSE, MK_RBUTTON, DRAGDROP_S_DROP},
      {FALSE, 0, DRAGDROP_S_DROP},
  };
  for (const Case& c : cases)
    EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.expected) << c.escape << "/" << c.keys;
  // This answer leaves the drawing of the cursor to OLE, whatever the effect is.
  EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
  source->Release();
}

} // namespace
