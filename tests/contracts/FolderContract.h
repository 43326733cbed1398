#pragma once
// The folder service's contract: where the plug-in keeps its settings, its
// temporary files and the page's downloads.

#include "contracts/Backend.h"

#include "platform/FolderService.h"

#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace contracts
{

template <class Backend>
class FolderContract : public ContractTest<Backend>
{
};
TYPED_TEST_SUITE_P(FolderContract);

TYPED_TEST_P(FolderContract, UserFoldersExistAndTheTemporaryOneEndsWithTheSeparator)
{
  platform::FolderService& folders = platform::Folders();
  const std::string appData = folders.AppDataFolder();
  const std::string desktop = folders.DesktopFolder();
  const std::string temp = folders.TempFolder();
  const std::string own = folders.OwnTempFolder();
  for (const std::string& folder : {appData, desktop})
  {
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), platform::kPathSeparator) << folder;
    EXPECT_TRUE(folders.FolderExists(folder)) << folder;
  }
  for (const std::string& folder : {temp, own})
  {
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), platform::kPathSeparator) << folder;
    EXPECT_TRUE(folders.FolderExists(folder)) << folder;
  }
}

TYPED_TEST_P(FolderContract, FoldersWithNonAsciiNamesGoThroughWidePaths)
{
  platform::FolderService& folders = platform::Folders();
  const std::string base = folders.TempFolder() + "LyraNexus-\xC3\xA9t\xC3\xA9-\xE6\xB5\x8B";
  const std::string inner = base + platform::kPathSeparator + "LyranexusVST";
  EXPECT_FALSE(folders.PathExists(base));
  EXPECT_FALSE(folders.CreateFolder(inner)) << "its parent is missing";
  ASSERT_TRUE(folders.CreateFolder(base));
  EXPECT_FALSE(folders.CreateFolder(base)) << "an existing folder is a failure";
  EXPECT_TRUE(folders.FolderExists(base));
  EXPECT_TRUE(folders.CreateFolder(inner));
  EXPECT_FALSE(folders.CreateFolder(""));

  const std::string file = base + platform::kPathSeparator + "adresse \xC3\xA9.txt";
  ASSERT_TRUE(this->backend.WriteFile(file));
  EXPECT_TRUE(folders.PathExists(file));
  EXPECT_FALSE(folders.FolderExists(file));
  EXPECT_FALSE(folders.PathExists(base + platform::kPathSeparator + "none.txt"));
  EXPECT_FALSE(folders.PathExists(""));
  this->backend.RemoveAll(base);
  EXPECT_FALSE(folders.PathExists(base));
}

// The override file is read at each navigation decision: only a regular
// file, never more than asked for, and never a wait on a FIFO.
TYPED_TEST_P(FolderContract, OnlyARegularFileIsReadAndNoMoreThanAsked)
{
  platform::FolderService& folders = platform::Folders();
  const std::string base = folders.TempFolder() + "LyraNexus-read-\xC3\xA9";
  const char sep = platform::kPathSeparator;
  ASSERT_TRUE(folders.CreateFolder(base));
  const std::string file = base + sep + "adresse.txt";
  ASSERT_TRUE(this->backend.WriteFile(file, std::string("https://a.test/\0\r\n", 18) + std::string(2000, 'p')));

  std::string bytes = "left";
  EXPECT_TRUE(folders.ReadRegularFile(file, 1023, bytes));
  EXPECT_EQ(bytes, std::string("https://a.test/\0\r\n", 18) + std::string(1023 - 18, 'p'));
  EXPECT_TRUE(folders.ReadRegularFile(file, 4096, bytes));
  EXPECT_EQ(bytes.size(), 2018u);
  EXPECT_TRUE(folders.ReadRegularFile(file, 0, bytes));
  EXPECT_EQ(bytes, "");

  bytes = "left";
  EXPECT_FALSE(folders.ReadRegularFile(base, 1023, bytes)) << "a folder";
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(folders.ReadRegularFile(base + sep + "none.txt", 1023, bytes));
  EXPECT_FALSE(folders.ReadRegularFile("", 1023, bytes));
#ifndef _WIN32
  const std::string fifo = base + sep + "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(folders.ReadRegularFile(fifo, 1023, bytes)) << "a FIFO";
#endif
  this->backend.RemoveAll(base);
}

// The plug-in's own folders are closed to other users, whatever the
// process's umask, and so are ones an earlier version left open.
TYPED_TEST_P(FolderContract, PrivateFoldersAreMadeOrTightened)
{
  platform::FolderService& folders = platform::Folders();
  const std::string base = folders.TempFolder() + "LyraNexus-private-\xC3\xA9";
  const char sep = platform::kPathSeparator;
  const std::string inner = base + sep + "WebViewCache";
#ifndef _WIN32
  const mode_t umask = ::umask(0);
#endif
  EXPECT_TRUE(folders.CreatePrivateFolder(base));
  EXPECT_TRUE(folders.CreatePrivateFolder(base)) << "an existing folder of the user's is fine";
  EXPECT_TRUE(folders.CreatePrivateFolder(inner));
  EXPECT_TRUE(folders.FolderExists(inner));
  EXPECT_FALSE(folders.CreatePrivateFolder(base + sep + "none" + sep + "inner")) << "its parent is missing";
  EXPECT_FALSE(folders.CreatePrivateFolder(""));
  ASSERT_TRUE(this->backend.WriteFile(base + sep + "file"));
  EXPECT_FALSE(folders.CreatePrivateFolder(base + sep + "file"));
#ifndef _WIN32
  struct stat info
  {};
  ASSERT_EQ(::stat(base.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::chmod(inner.c_str(), 0755), 0);
  EXPECT_TRUE(folders.CreatePrivateFolder(inner));
  ASSERT_EQ(::stat(inner.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "tightened";
  const std::string link = base + sep + "link";
  ASSERT_EQ(::symlink(inner.c_str(), link.c_str()), 0);
  EXPECT_FALSE(folders.CreatePrivateFolder(link)) << "a link is no folder of the plug-in's";
  ::umask(umask);
#endif
  this->backend.RemoveAll(base);
}

REGISTER_TYPED_TEST_SUITE_P(FolderContract, UserFoldersExistAndTheTemporaryOneEndsWithTheSeparator,
                            FoldersWithNonAsciiNamesGoThroughWidePaths, OnlyARegularFileIsReadAndNoMoreThanAsked,
                            PrivateFoldersAreMadeOrTightened);

} // namespace contracts
