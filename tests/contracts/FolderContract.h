/*
 * Checks folder lookup, folder creation, bounded file reads and the staging of downloads against
 * the real file system of a backend. The tests work under fixed names inside the temporary folder
 * and remove their tree at the end. In the staging tests the backend's WriteFile plays the
 * browser: NextPath gives a path, the test writes there, and Settle moves the result to its final
 * name. A staging object owns its folder, so it is released before the tree around it is removed.
 */
#pragma once
// The folder service's contract: where the plug-in keeps its settings, its
// temporary files and the page's downloads.

#include "contracts/Backend.h"

#include "platform/DownloadStaging.h"
#include "platform/FolderService.h"

#include <memory>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace contracts
{

// Adds no state of its own. The fixture depends on the Backend parameter, so test bodies must
// reach inherited members through this->, as in this->backend.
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
  // These two come without a trailing separator, so a caller adds one before a name. The temporary
  // folders below already end with it, which is why the other tests append a name to TempFolder()
  // directly.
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
  // The name is fixed, so the test relies on nothing being left there by an earlier run; the
  // removal at the end keeps that true.
  EXPECT_FALSE(folders.PathExists(base));
  // Tried before base is made: CreateFolder makes one level only and must not create the missing
  // parent on the way.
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
  // The length 18 is given because a plain C string would stop at the embedded NUL: 15 characters
  // of address, the NUL, then CR and LF. With 2000 letters after it the file holds 2018 bytes.
  ASSERT_TRUE(this->backend.WriteFile(file, std::string("https://a.test/\0\r\n", 18) + std::string(2000, 'p')));

  // Old content shows that a read replaces the string and does not append to it. A limit of 1023
  // gives the 18 first bytes and 1005 letters, 4096 gives all 2018, and 0 succeeds with an empty
  // string, so emptiness alone does not mean failure.
  std::string bytes = "left";
  EXPECT_TRUE(folders.ReadRegularFile(file, 1023, bytes));
  EXPECT_EQ(bytes, std::string("https://a.test/\0\r\n", 18) + std::string(1023 - 18, 'p'));
  EXPECT_TRUE(folders.ReadRegularFile(file, 4096, bytes));
  EXPECT_EQ(bytes.size(), 2018u);
  EXPECT_TRUE(folders.ReadRegularFile(file, 0, bytes));
  EXPECT_EQ(bytes, "");

  // Filled again because the last read emptied it: a failed read must clear the caller's string
  // too, so no stale address survives it.
  bytes = "left";
  EXPECT_FALSE(folders.ReadRegularFile(base, 1023, bytes)) << "a folder";
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(folders.ReadRegularFile(base + sep + "none.txt", 1023, bytes));
  EXPECT_FALSE(folders.ReadRegularFile("", 1023, bytes));
#ifndef _WIN32
  const std::string fifo = base + sep + "fifo.txt";
  // Nothing opens the other end for writing, so an ordinary blocking open for reading would hang
  // the test here instead of returning false.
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
  // With no bits masked, a folder made with a wide mode would really get it, so the 0700 found
  // below has to come from the service. The umask belongs to the whole process, hence the restore
  // at the end. The local hides the function's name, so calls need the leading ::.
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
  // 0755 lets group and others list and enter the folder. Calling CreatePrivateFolder on it again
  // must bring it back to 0700, not merely accept that it exists.
  ASSERT_EQ(::chmod(inner.c_str(), 0755), 0);
  EXPECT_TRUE(folders.CreatePrivateFolder(inner));
  ASSERT_EQ(::stat(inner.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "tightened";
  // The link points at inner, which was accepted just above, so only its being a link can cause
  // the refusal.
  const std::string link = base + sep + "link";
  ASSERT_EQ(::symlink(inner.c_str(), link.c_str()), 0);
  EXPECT_FALSE(folders.CreatePrivateFolder(link)) << "a link is no folder of the plug-in's";
  ::umask(umask);
#endif
  this->backend.RemoveAll(base);
}

// A finished download takes the chosen name or the first free numbered
// copy beside it; the files already there keep their bytes, and nothing of
// it is left where the browser wrote it.
TYPED_TEST_P(FolderContract, ADownloadLandsUnderTheFirstFreeNameAndReplacesNothing)
{
  platform::FolderService& folders = platform::Folders();
  const char sep = platform::kPathSeparator;
  const std::string base = folders.TempFolder() + "LyraNexus-landing-\xC3\xA9";
  const std::string desktop = base + sep + "desktop";
  ASSERT_TRUE(folders.CreateFolder(base));
  std::unique_ptr<platform::DownloadStaging> staging = platform::DownloadStaging::Open(folders, base + sep + "staging");
  ASSERT_NE(staging, nullptr);
  // wanted is the name the user chose, taken the files already beside it, and saved the name the
  // download must end up with.
  struct Case
  {
    std::string wanted;
    std::vector<std::string> taken;
    std::string saved;
  };
  // The number goes before the last dot: "archive.tar.gz" splits into "archive.tar" and ".gz",
  // giving "archive.tar (1).gz". Counting starts at 1 and passes over taken copies, so with "song
  // (1).mid" present the result is "song (2).mid".
  const Case cases[] = {
      {"song.mid", {}, "song.mid"},
      {"song.mid", {"song.mid"}, "song (1).mid"},
      {"song.mid", {"song.mid", "song (1).mid"}, "song (2).mid"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
      {".mid", {".mid"}, ".mid (1)"}, // a name that only starts with a dot has no extension
      {"README", {"README"}, "README (1)"},
      {"\xC3\xA9t\xC3\xA9.mid", {"\xC3\xA9t\xC3\xA9.mid"}, "\xC3\xA9t\xC3\xA9 (1).mid"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.wanted);
    // Made anew for each case and removed after it, since files left by one case would shift the
    // next one's numbering.
    ASSERT_TRUE(folders.CreateFolder(desktop));
    for (const std::string& name : c.taken)
      ASSERT_TRUE(this->backend.WriteFile(desktop + sep + name, "the user's " + name));
    const std::string staged = staging->NextPath(desktop + sep + c.wanted);
    ASSERT_TRUE(this->backend.WriteFile(staged, "downloaded"));
    EXPECT_EQ(staging->Settle(staged, desktop + sep + c.wanted, true), desktop + sep + c.saved);
    std::string bytes;
    // The limit of 64 exceeds every content written here (the longest is 25 bytes), so a longer
    // file would not pass as equal.
    EXPECT_TRUE(folders.ReadRegularFile(desktop + sep + c.saved, 64, bytes));
    EXPECT_EQ(bytes, "downloaded");
    for (const std::string& name : c.taken)
    {
      EXPECT_TRUE(folders.ReadRegularFile(desktop + sep + name, 64, bytes));
      EXPECT_EQ(bytes, "the user's " + name);
    }
    EXPECT_FALSE(folders.PathExists(staged));
    this->backend.RemoveAll(desktop);
  }

  // An interrupted download, or one the browser wrote nothing of, lands nowhere.
  ASSERT_TRUE(folders.CreateFolder(desktop));
  const std::string staged = staging->NextPath(desktop + sep + "song.mid");
  ASSERT_TRUE(this->backend.WriteFile(staged, "partial"));
  // The last argument says whether the download finished. With false, Settle returns an empty path
  // and deletes the partial file, as the checks below confirm.
  EXPECT_EQ(staging->Settle(staged, desktop + sep + "song.mid", false), "");
  // Reported as finished, but no file was ever written at this new path, so there is nothing to
  // move and the answer is again empty.
  EXPECT_EQ(staging->Settle(staging->NextPath("song.mid"), desktop + sep + "song.mid", true), "");
  EXPECT_FALSE(folders.PathExists(staged));
  EXPECT_FALSE(folders.PathExists(desktop + sep + "song.mid"));

  // The browser writes under a fresh name that keeps a usual extension.
  const std::string first = staging->NextPath("C:\\Users\\me\\Desktop\\song.mid");
  const std::string second = staging->NextPath("/home/me/Desktop/song.mid");
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(0, staging->Folder().size() + 1), staging->Folder() + sep);
  EXPECT_EQ(first.substr(first.size() - 4), ".mid");
  // The search starts after the folder and its separator, so a dot in the folder's own path cannot
  // count. An overlong extension is dropped, not shortened.
  EXPECT_EQ(staging->NextPath("song.averyveryverylongextension").find('.', staging->Folder().size() + 1),
            std::string::npos);
  EXPECT_EQ(staging->NextPath("README").find('.', staging->Folder().size() + 1), std::string::npos);
  staging.reset(); // its lock is open until then, which Windows does not let go
  this->backend.RemoveAll(base);
}

// Each environment's staging folder is held by its lock while it lives and
// goes with it; a start sweeps the folders whose lock nobody holds (a host
// that ended mid-download) and never a live one.
TYPED_TEST_P(FolderContract, AStagingFolderIsKeptWhileHeldAndSweptOnceItsHostIsGone)
{
  platform::FolderService& folders = platform::Folders();
  const char sep = platform::kPathSeparator;
  const std::string base = folders.TempFolder() + "LyraNexus-staging-\xC3\xA9";
  const std::string root = base + sep + "Downloads";
  ASSERT_TRUE(folders.CreateFolder(base));
  ASSERT_TRUE(folders.CreateFolder(root));
  // Two kinds of leftover: this one has a lock file that no one holds, the next has no lock file
  // at all. Both must be swept.
  const std::string crashed = root + sep + "crashed";
  ASSERT_TRUE(folders.CreateFolder(crashed));
  ASSERT_TRUE(this->backend.WriteFile(crashed + sep + "lock", ""));
  ASSERT_TRUE(this->backend.WriteFile(crashed + sep + "1.mid", "partial"));
  const std::string unlocked = root + sep + "unlocked";
  ASSERT_TRUE(folders.CreateFolder(unlocked));
  ASSERT_TRUE(this->backend.WriteFile(unlocked + sep + "2.mid", "partial"));

  std::unique_ptr<platform::DownloadStaging> running = platform::DownloadStaging::Open(folders, root);
  ASSERT_NE(running, nullptr);
  const std::string live = running->Folder();
  // The first path of a new staging is "1" plus the extension, so this writes 1.mid, the file
  // looked for after the sweep.
  ASSERT_TRUE(this->backend.WriteFile(running->NextPath("song.mid"), "running"));
  EXPECT_EQ(folders.HoldLock(live + sep + "lock"), nullptr) << "a lock is made only where none is";

  platform::DownloadStaging::RemoveLeft(folders, root);
  EXPECT_FALSE(folders.PathExists(crashed));
  EXPECT_FALSE(folders.PathExists(unlocked));
  EXPECT_TRUE(folders.PathExists(live + sep + "1.mid")) << "a live environment's download was swept";

  // A second staging under the same root gets a folder of its own; releasing the first then
  // deletes that folder, unfinished download included, and leaves this one alone.
  std::unique_ptr<platform::DownloadStaging> other = platform::DownloadStaging::Open(folders, root);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->Folder(), live);
  running.reset();
  EXPECT_FALSE(folders.PathExists(live));
  EXPECT_TRUE(folders.FolderExists(other->Folder()));

  // A root whose parent the browser has not made yet is made with it.
  const std::string fresh = base + sep + "UserData" + sep + "Downloads";
  // The returned object dies at the end of this statement and takes its own folder along, but the
  // root it created stays, which the next line checks.
  EXPECT_NE(platform::DownloadStaging::Open(folders, fresh), nullptr);
  EXPECT_TRUE(folders.FolderExists(fresh));
  EXPECT_EQ(platform::DownloadStaging::Open(folders, ""), nullptr);
  other.reset();
  this->backend.RemoveAll(base);
}

// GoogleTest needs every TYPED_TEST_P of the suite named here, so a new test has to be added to
// this list as well.
REGISTER_TYPED_TEST_SUITE_P(FolderContract, UserFoldersExistAndTheTemporaryOneEndsWithTheSeparator,
                            FoldersWithNonAsciiNamesGoThroughWidePaths, OnlyARegularFileIsReadAndNoMoreThanAsked,
                            PrivateFoldersAreMadeOrTightened, ADownloadLandsUnderTheFirstFreeNameAndReplacesNothing,
                            AStagingFolderIsKeptWhileHeldAndSweptOnceItsHostIsGone);

} // namespace contracts
