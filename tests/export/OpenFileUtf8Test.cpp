/*
 * Tests opening files by UTF-8 path at three levels: sorting paths into ASCII, multi-byte and
 * invalid, adding the Windows long-path prefixes to UTF-16 paths, and opening real files. The
 * first two work on strings alone. The disk tests use the simulation's temporary folder and go
 * through OpenFileUtf8 for writing, reading and failing.
 */
#include "export/OpenFileUtf8.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/sim/Simulation.h"

namespace
{

TEST(OpenFileUtf8, ClassifiesPaths)
{
  struct Case
  {
    std::string path;
    Utf8PathKind kind;
  };
  // The overlong forms are well-formed bit patterns for characters that have a shorter encoding:
  // C1 BF would give 0x7F, and both E0 80 AF and F0 80 80 AF would give a slash.
  const Case cases[] = {
      {"", Utf8PathKind::Ascii},
      {"C:\\Temp\\a.mid", Utf8PathKind::Ascii},
      {"caf\xC3\xA9", Utf8PathKind::MultiByte},
      {"\xE2\x82\xAC and \xF0\x9F\x8E\xB5", Utf8PathKind::MultiByte},
      {"\x80", Utf8PathKind::Invalid},                 // continuation byte as a start
      {"\xC1\xBF", Utf8PathKind::Invalid},             // overlong two-byte form
      {"\xF8\x80\x80\x80\x80", Utf8PathKind::Invalid}, // five-byte lead
      {"caf\xC3", Utf8PathKind::Invalid},              // cut short
      {"\xC3(", Utf8PathKind::Invalid},                // missing continuation
      {"\xE0\x80\xAF", Utf8PathKind::Invalid},         // overlong three-byte
      {"\xF0\x80\x80\xAF", Utf8PathKind::Invalid},     // overlong four-byte
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyUtf8Path(c.path), c.kind) << c.path;
}

TEST(OpenFileUtf8, LongPathsGetTheWindowsPrefixes)
{
  const std::u16string tail(260, u'a');
  struct Case
  {
    std::u16string in;
    std::u16string out;
  };
  // Slashes turn into backslashes only where a prefix is added, because Windows does not convert
  // them behind that prefix. A relative path stays as it is at any length, since the prefix needs
  // a full path.
  const Case cases[] = {
      {u"C:/short/x", u"C:/short/x"},
      {u"C:/dir/" + tail, u"\\\\?\\C:\\dir\\" + tail},
      {u"\\\\server/share/" + tail, u"\\\\?\\UNC\\server\\share\\" + tail},
      {u"relative/" + tail, u"relative/" + tail},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithLongPathPrefix(c.in), c.out);
  // 2 + 253 = 255 units are left alone; one more makes 256 and brings the prefix.
  const std::u16string justUnder = u"C:" + std::u16string(253, u'b');
  EXPECT_EQ(WithLongPathPrefix(justUnder), justUnder);
  EXPECT_EQ(WithLongPathPrefix(justUnder + u"b"), u"\\\\?\\" + justUnder + u"b");
}

struct OpenFileOnDisk : ::testing::Test
{
  platform::sim::Simulation sim;
  std::string Dir() { return sim.folders.TempFolder(); }
};

TEST_F(OpenFileOnDisk, WritesAndReadsBackUnderEveryKindOfPath)
{
  // The name with the byte FF is not valid UTF-8, yet it has to open like the others.
  const std::string names[] = {"plain.txt", "\xC3\xA9t\xC3\xA9 \xC3\xBC.mid", "bad\xFFname.txt", std::string(200, 'L')};
  for (const std::string& name : names)
  {
    std::string path = Dir() + name;
    // Pads the path to exactly 256 bytes, the length at which the prefix begins. A folder long
    // enough to pass that by itself needs no padding.
    if (path.size() < 256 && name.size() == 200)
      path += std::string(256 - path.size(), 'x'); // a long path
    std::FILE* out = OpenFileUtf8(path, "wb");
    ASSERT_NE(out, nullptr) << name;
    std::fputs("data", out);
    std::fclose(out);
    std::FILE* in = OpenFileUtf8(path, "rb");
    ASSERT_NE(in, nullptr) << name;
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 4u);
    std::fclose(in);
    // Looks the name up without OpenFileUtf8, which could otherwise write and read under the same
    // wrong name unnoticed.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(path))) << name;
  }
}

TEST_F(OpenFileOnDisk, FailuresGiveNoStream)
{
  EXPECT_EQ(OpenFileUtf8(Dir() + "missing.txt", "rb"), nullptr);
  // Repeats the failure with a multi-byte path, so both valid kinds of path are covered.
  EXPECT_EQ(OpenFileUtf8(Dir() + "m\xC3\xA9ssing.txt", "rb"), nullptr);
  EXPECT_EQ(OpenFileUtf8(Dir() + "no-folder/\xC3\xA9.txt", "wb"), nullptr);
  EXPECT_EQ(OpenFileUtf8(Dir() + "x.txt", nullptr), nullptr);
}

} // namespace
