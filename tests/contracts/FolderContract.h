/*
 * Queries the user's folders, then creates, probes and removes a small tree under the temporary
 * one. Paths are UTF-8 strings, and the temporary folders differ from the others by their trailing
 * separator: a name can be appended to them directly, while the application data and desktop
 * folders need a separator first. Creation makes one level at a time and reports failure through
 * its return value.
 */
#pragma once
// The folder service's contract: where the plug-in keeps its settings, its
// temporary files and the page's downloads.

#include "contracts/Backend.h"

#include "platform/FolderService.h"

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
  // Accented letters and a Chinese character together: a conversion through a single-byte code
  // page would lose part of this name.
  const std::string base = folders.TempFolder() + "LyraNexus-\xC3\xA9t\xC3\xA9-\xE6\xB5\x8B";
  const std::string inner = base + platform::kPathSeparator + "LyranexusVST";
  // The test needs a name that is not on disk yet; RemoveAll at the end restores that state for
  // the next run.
  EXPECT_FALSE(folders.PathExists(base));
  EXPECT_FALSE(folders.CreateFolder(inner)) << "its parent is missing";
  ASSERT_TRUE(folders.CreateFolder(base));
  EXPECT_FALSE(folders.CreateFolder(base)) << "an existing folder is a failure";
  EXPECT_TRUE(folders.FolderExists(base));
  EXPECT_TRUE(folders.CreateFolder(inner));
  EXPECT_FALSE(folders.CreateFolder(""));

  const std::string file = base + platform::kPathSeparator + "adresse \xC3\xA9.txt";
  ASSERT_TRUE(this->backend.WriteFile(file));
  // PathExists answers for files and folders alike, FolderExists for folders only, so the same
  // file gives true and then false.
  EXPECT_TRUE(folders.PathExists(file));
  EXPECT_FALSE(folders.FolderExists(file));
  EXPECT_FALSE(folders.PathExists(base + platform::kPathSeparator + "none.txt"));
  EXPECT_FALSE(folders.PathExists(""));
  this->backend.RemoveAll(base);
  EXPECT_FALSE(folders.PathExists(base));
}

REGISTER_TYPED_TEST_SUITE_P(FolderContract, UserFoldersExistAndTheTemporaryOneEndsWithTheSeparator,
                            FoldersWithNonAsciiNamesGoThroughWidePaths);

} // namespace contracts
