// A real OLE file drag onto a drop target in this process: the target reads
// the data object and its CF_HDROP block as any Windows host would.

#include <gtest/gtest.h>

#include "win32/DropTarget.h"

#include "platform/DragDropService.h"

#include <string>
#include <vector>

namespace
{

TEST(Win32DragDropTest, TheHostSeesOneFileDropFormatAndTheDropFilesBlock)
{
  win32test::HostDropWindow host(true);
  ASSERT_TRUE(host.Ready());
  // 'é' and 'ü' are one UTF-16 unit each.
  const std::string path = "C:\\Users\\Public\\LyraNexus\\\xC3\xA9\xC3\xBC.mid";
  // No mouse button is down, so the drag drops at the first check.
  EXPECT_EQ(platform::DragDrop().DragFile(path, platform::kDropEffectCopy),
            (platform::DragResult{platform::DragEnd::Dropped, platform::kDropEffectCopy}));

  const win32test::FileDropTarget& target = host.target;
  EXPECT_EQ(target.enters, 1);
  EXPECT_EQ(target.offered, std::vector<CLIPFORMAT>{CF_HDROP});
  EXPECT_EQ(target.textAnswer, DV_E_FORMATETC);
  EXPECT_EQ(target.filesAnswer, S_OK);
  EXPECT_EQ(target.dataResult, S_OK);
  EXPECT_EQ(target.paths, std::vector<std::string>{path});

  const std::u16string wide = u"C:\\Users\\Public\\LyraNexus\\\u00E9\u00FC.mid";
  std::vector<std::uint8_t> expected{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  for (char16_t c : wide)
  {
    expected.push_back(static_cast<std::uint8_t>(c & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  expected.insert(expected.end(), 6, 0); // the path's zero, the list's empty entry, two spare bytes
  // GlobalSize may round the block up; the bytes the data object wrote come first.
  ASSERT_GE(target.block.size(), expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(target.block.begin(), target.block.begin() + std::ptrdiff_t(expected.size())),
            expected);
}

} // namespace
