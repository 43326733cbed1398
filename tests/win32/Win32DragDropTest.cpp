// A real OLE file drag onto a drop target in this process: the target reads
// the data object and its CF_HDROP block as any Windows host would.

#include <gtest/gtest.h>

#include "win32/DropTarget.h"

#include "platform/DragDropService.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

// 'é' and 'ü' are one UTF-16 unit each.
const std::string kPath = "C:\\Users\\Public\\LyraNexus\\\xC3\xA9\xC3\xBC.mid";

// The DROPFILES block a host reads for kPath: the header (wide names), the
// UTF-16 path, its zero, the list's empty entry and two spare bytes.
std::vector<std::uint8_t> ExpectedDropFiles()
{
  const std::u16string wide = u"C:\\Users\\Public\\LyraNexus\\\u00E9\u00FC.mid";
  std::vector<std::uint8_t> expected{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  for (char16_t c : wide)
  {
    expected.push_back(static_cast<std::uint8_t>(c & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  expected.insert(expected.end(), 6, 0);
  return expected;
}

// GlobalSize may round the block up; the bytes the data object wrote come first.
void ExpectDropFiles(const std::vector<std::uint8_t>& block)
{
  const std::vector<std::uint8_t> expected = ExpectedDropFiles();
  ASSERT_GE(block.size(), expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + std::ptrdiff_t(expected.size())), expected);
}

// A drag through OLE's modal loop: its end is heard before the call returns.
std::optional<platform::DragEnd> DragNow(const std::string& path)
{
  std::optional<platform::DragEnd> end;
  if (!platform::DragDrop().DragFile(path, [&end](platform::DragEnd how) { end = how; }))
    return std::nullopt;
  EXPECT_TRUE(end.has_value()) << "DoDragDrop has returned";
  return end;
}

// Whether OLE is started on the calling thread, leaving it as it was.
bool OleStarted()
{
  const HRESULT probe = OleInitialize(nullptr);
  if (SUCCEEDED(probe))
    OleUninitialize();
  return probe == S_FALSE;
}

TEST(Win32DragDropTest, TheHostSeesOneFileDropFormatAndTheDropFilesBlock)
{
  win32test::HostDropWindow host(true);
  ASSERT_TRUE(host.Ready());
  // No mouse button is down, so the drag drops at the first check.
  EXPECT_EQ(DragNow(kPath), platform::DragEnd::Dropped);

  const win32test::FileDropTarget& target = host.target;
  EXPECT_EQ(target.enters, 1);
  EXPECT_EQ(target.offered, std::vector<CLIPFORMAT>{CF_HDROP});
  EXPECT_EQ(target.textAnswer, DV_E_FORMATETC);
  EXPECT_EQ(target.filesAnswer, S_OK);
  EXPECT_EQ(target.dataResult, S_OK);
  EXPECT_EQ(target.paths, std::vector<std::string>{kPath});
  ExpectDropFiles(target.block);
}

// DoDragDrop runs the host's messages, a page's among them: a drag asked for
// meanwhile is refused, and the running one goes on to its drop.
TEST(Win32DragDropTest, ADragAskedForInsideTheDragIsRefused)
{
  win32test::HostDropWindow host(true);
  ASSERT_TRUE(host.Ready());
  std::optional<bool> nested;
  host.target.onEnter = [&nested] { nested = platform::DragDrop().DragFile(kPath, nullptr); };
  EXPECT_EQ(DragNow(kPath), platform::DragEnd::Dropped);
  EXPECT_EQ(nested, false);
  EXPECT_EQ(host.target.paths, std::vector<std::string>{kPath});
}

// A host thread in the multithreaded apartment: OLE cannot start there, the
// drag is still tried, and the thread's COM is not undone under the host. The
// host's UI thread runs OLE meanwhile, as a host's does.
TEST(Win32DragDropTest, AFailedOleStartStillDragsAndIsNotUndone)
{
  HRESULT uiStart = E_FAIL;
  HRESULT hostCom = E_FAIL;
  HRESULT oleStart = E_FAIL;
  HRESULT comAfter = E_FAIL;
  std::optional<platform::DragEnd> result;
  std::thread([&] {
    uiStart = OleInitialize(nullptr);
    std::thread([&] {
      hostCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      oleStart = OleInitialize(nullptr); // what the drag meets on this thread
      result = DragNow(kPath);
      comAfter = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (SUCCEEDED(comAfter))
        CoUninitialize();
      if (SUCCEEDED(hostCom))
        CoUninitialize();
    }).join();
    if (SUCCEEDED(uiStart))
      OleUninitialize();
  }).join();
  ASSERT_EQ(uiStart, S_OK);
  ASSERT_EQ(hostCom, S_OK);
  ASSERT_EQ(oleStart, RPC_E_CHANGED_MODE);
  // No target here: the drag ran and nothing took the file.
  EXPECT_EQ(result, platform::DragEnd::Cancelled);
  EXPECT_EQ(comAfter, S_FALSE); // still the host's apartment
}

// The host started OLE on the thread itself: the drag's nested start is
// balanced, exactly, and the host's own start is left in place.
TEST(Win32DragDropTest, ANestedOleStartIsBalancedToo)
{
  HRESULT hostStart = E_FAIL;
  std::optional<platform::DragEnd> result;
  std::vector<std::string> paths;
  bool startedAfter = false;
  bool startedAtEnd = true;
  std::thread([&] {
    hostStart = OleInitialize(nullptr);
    {
      win32test::HostDropWindow host(true);
      if (host.Ready())
        result = DragNow(kPath);
      paths = host.target.paths;
    }
    startedAfter = OleStarted();
    if (SUCCEEDED(hostStart))
      OleUninitialize();
    startedAtEnd = OleStarted();
  }).join();
  ASSERT_EQ(hostStart, S_OK);
  EXPECT_EQ(result, platform::DragEnd::Dropped);
  EXPECT_EQ(paths, std::vector<std::string>{kPath});
  EXPECT_TRUE(startedAfter);  // the host's start survives the drag
  EXPECT_FALSE(startedAtEnd); // and the drag left no start of its own behind
}

// A host that keeps the data object past the drop reads the file from it
// afterwards; its release is the last one.
TEST(Win32DragDropTest, TheDataObjectOutlivesTheDragWhileTheHostHoldsIt)
{
  win32test::HostDropWindow host(true);
  ASSERT_TRUE(host.Ready());
  host.target.keepsData = true;
  ASSERT_EQ(DragNow(kPath), platform::DragEnd::Dropped);
  ASSERT_NE(host.target.kept, nullptr);

  std::vector<std::uint8_t> block;
  std::vector<std::string> paths;
  EXPECT_EQ(win32test::ReadFileDrop(host.target.kept, block, paths), S_OK);
  EXPECT_EQ(paths, std::vector<std::string>{kPath});
  ExpectDropFiles(block);
  EXPECT_EQ(host.target.kept->Release(), 0u);
}

} // namespace
