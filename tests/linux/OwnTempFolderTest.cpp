// The plug-in's own temporary files on Linux: a folder no other user can
// write, files never written through a link, and what crashed hosts left
// removed; the chord file and the page's exports (tags 101 and 105) go
// there through the plug-in.

#include "LinuxFixtures.h"

#include "platform/linux/LinuxFolders.h"
#include "plugin/LyranexusVST.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

namespace
{

using namespace platform;
using namespace platform::linuxos;
using linuxtest::ScopedEnv;
using linuxtest::ScratchFolder;
namespace fs = std::filesystem;

// The plug-in with the Linux folders, without an editor: the page's file
// messages arrive as they do from the page.
class PagePlugin : public LyranexusVST
{
public:
  void Send(int32_t tag, const std::vector<std::uint8_t>& payload)
  {
    ReceiveUiMessage(tag, -1, int32_t(payload.size()), payload.data());
  }
};

struct Release
{
  void operator()(PagePlugin* plugin) const { plugin->release(); }
};

class OwnTempFolderTest : public ::testing::Test
{
protected:
  OwnTempFolderTest() { previous = Install(static_cast<FolderService*>(&folders)); }
  ~OwnTempFolderTest() override { Install(previous); }

  LinuxFolders folders;
  FolderService* previous = nullptr;
};

std::string OwnFolderUnder(const std::string& temp)
{
  return temp + "/LyranexusVST-" + std::to_string(::geteuid());
}

// Another local user prepared the shared temporary folder: the export
// folder open to all, with the default export name and the chord file's
// name as links to the victim's file. The page's next exports must not
// reach the victim's file.
TEST_F(OwnTempFolderTest, LinksLaidInTheSharedTemporaryFolderReachNothing)
{
  ScratchFolder temp;
  ScopedEnv tmpdir("TMPDIR", temp.path);
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  temp.Write("victim/.bashrc", "the user's own\n");
  const std::string victim = temp.path + "/victim/.bashrc";
  fs::create_directory(temp.path + "/LyraNexus");
  fs::permissions(temp.path + "/LyraNexus", fs::perms::all);
  fs::create_symlink(victim, temp.path + "/LyraNexus/LyraNexus.mid");
  fs::create_symlink(victim, temp.path + "/LyraNexus accord.mid");

  std::unique_ptr<PagePlugin, Release> plugin(new PagePlugin);
  plugin->Send(105, {0, 0, 'M', 'T', 'h', 'd'}); // no name: "LyraNexus.mid"
  plugin->Send(101, {60, 64, 67});

  EXPECT_EQ(temp.Read("victim/.bashrc"), "the user's own\n");
  const std::string own = folders.OwnTempFolder();
  ASSERT_EQ(own.rfind(OwnFolderUnder(temp.path) + "/", 0), 0u) << own;
  EXPECT_EQ(temp.Read(own.substr(temp.path.size() + 1) + "LyraNexus/LyraNexus.mid"), "MThd");
  EXPECT_TRUE(fs::exists(own + "LyraNexus accord.mid"));

  // Even inside the private folder a link put under the file's name is
  // replaced, never written through.
  fs::remove(own + "LyraNexus/LyraNexus.mid");
  fs::create_symlink(victim, own + "LyraNexus/LyraNexus.mid");
  plugin->Send(105, {0, 0, 'x'});
  EXPECT_EQ(temp.Read("victim/.bashrc"), "the user's own\n");
  EXPECT_FALSE(fs::is_symlink(own + "LyraNexus/LyraNexus.mid"));
  EXPECT_EQ(temp.Read(own.substr(temp.path.size() + 1) + "LyraNexus/LyraNexus.mid"), "x");
}

// What stands at $TMPDIR/LyranexusVST-<uid> may be another user's: a folder
// they made (and own), one open to all, or a link. None of it is used, and
// the plug-in's files go to a fresh folder of the user's own beside it.
TEST_F(OwnTempFolderTest, OnlyAFolderOfTheUsersOwnClosedToOthersIsUsed)
{
  struct Case
  {
    const char* what;
    bool runtimeDir;          // $XDG_RUNTIME_DIR names a folder
    fs::perms runtimeMode;    // its mode
    const char* prepared;     // what already stands at $TMPDIR/LyranexusVST-<uid>
    const char* expectedBase; // "runtime", "temp", "fresh" or "" (none)
  };
  const Case cases[] = {
      {"the runtime folder", true, fs::perms::owner_all, nullptr, "runtime"},
      {"a runtime folder open to others", true, fs::perms::all, nullptr, "temp"},
      {"no runtime folder", false, fs::perms::owner_all, nullptr, "temp"},
      {"an earlier private folder", false, fs::perms::owner_all, "private", "temp"},
      {"a folder open to all", false, fs::perms::owner_all, "open", "fresh"},
      {"a link to a folder", false, fs::perms::owner_all, "link", "fresh"},
      {"another user's folder", false, fs::perms::owner_all, "foreign", "fresh"},
      {"a temporary folder where nothing can be made", false, fs::perms::owner_all, "no temp", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string prepared = c.prepared != nullptr ? c.prepared : "";
    ScratchFolder scratch;
    ScratchFolder runtimeFolder;
    fs::permissions(runtimeFolder.path, c.runtimeMode);
    // A temporary "folder" that is a file: no folder can be made in it.
    const std::string temp = prepared == "no temp" ? scratch.path + "/file" : scratch.path;
    if (prepared == "no temp")
      scratch.Write("file", "");
    ScopedEnv tmpdir("TMPDIR", temp);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtimeDir ? std::optional(runtimeFolder.path) : std::nullopt);
    const std::string shared = OwnFolderUnder(temp);
    struct stat before
    {};
    if (prepared == "link")
    {
      fs::create_directory(temp + "/elsewhere");
      fs::permissions(temp + "/elsewhere", fs::perms::owner_all);
      fs::create_directory_symlink(temp + "/elsewhere", shared);
    }
    else if (prepared == "private" || prepared == "open" || prepared == "foreign")
    {
      fs::create_directory(shared);
      fs::permissions(shared, prepared == "open" ? fs::perms::all : fs::perms::owner_all);
      // Another user is simulated by the uid of "nobody" (or its neighbour,
      // when that is who runs the test): only root may give a folder away.
      const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
      if (prepared == "foreign" && ::chown(shared.c_str(), other, other) != 0)
      {
        ASSERT_NE(::geteuid(), 0u);
        continue; // not root: no folder of another user's can be made here
      }
    }
    ::lstat(shared.c_str(), &before);

    const std::string own = folders.OwnTempFolder();
    const std::string expectedBase = c.expectedBase;
    if (expectedBase.empty())
    {
      EXPECT_EQ(own, "");
      continue;
    }
    if (expectedBase == "fresh")
    {
      // Beside the foreign one, which stays as it was.
      ASSERT_EQ(own.rfind(shared + "-", 0), 0u) << own;
      EXPECT_EQ(own.find('/', shared.size()), own.size() - 1) << own;
      struct stat after
      {};
      ASSERT_EQ(::lstat(shared.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(folders.OwnTempFolder(), own) << "the same fresh folder for the process";
    }
    else
    {
      const std::string expected = expectedBase == "runtime" ? runtimeFolder.path + "/LyranexusVST" : shared;
      EXPECT_EQ(own, expected + "/" + std::to_string(::getpid()) + "/");
      struct stat info
      {};
      ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    struct stat info
    {};
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

// A foreign folder in the way does not stop the page's exports: they are
// written to the fresh folder, and nothing reaches the foreign one.
TEST_F(OwnTempFolderTest, ExportsGoOnWhenTheSharedFolderIsForeign)
{
  ScratchFolder temp;
  ScopedEnv tmpdir("TMPDIR", temp.path);
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  const std::string shared = OwnFolderUnder(temp.path);
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all);

  std::unique_ptr<PagePlugin, Release> plugin(new PagePlugin);
  plugin->Send(105, {0, 0, 'M', 'T', 'h', 'd'});
  plugin->Send(101, {60, 64, 67});

  const std::string own = folders.OwnTempFolder();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(temp.Read(own.substr(temp.path.size() + 1) + "LyraNexus/LyraNexus.mid"), "MThd");
  EXPECT_TRUE(fs::exists(own + "LyraNexus accord.mid"));
  EXPECT_TRUE(fs::is_empty(shared));
}

// A host that crashed left its process folder; a host still running holds
// its lock and keeps its folder, whatever its age.
TEST_F(OwnTempFolderTest, WhatCrashedHostsLeftGoesAtTheNextStart)
{
  ScratchFolder runtimeFolder;
  fs::permissions(runtimeFolder.path, fs::perms::owner_all);
  ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeFolder.path);
  runtimeFolder.Write("LyranexusVST/4000001/LyraNexus/song.mid", "left by a crash");
  runtimeFolder.Write("LyranexusVST/4000001.lock", "");
  runtimeFolder.Write("LyranexusVST/4000002/LyraNexus accord.mid", "cut short before its lock");
  runtimeFolder.Write("LyranexusVST/4000003/LyraNexus/song.mid", "a running host's");
  runtimeFolder.Write("LyranexusVST/4000003.lock", "");
  runtimeFolder.Write("LyranexusVST/notes.txt", "not a process folder");
  const std::string base = runtimeFolder.path + "/LyranexusVST";
  fs::permissions(base, fs::perms::owner_all);
  const int running = ::open((base + "/4000003.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(running, LOCK_EX), 0);

  const std::string own = folders.OwnTempFolder();
  EXPECT_EQ(own, base + "/" + std::to_string(::getpid()) + "/");
  EXPECT_FALSE(fs::exists(base + "/4000001"));
  EXPECT_FALSE(fs::exists(base + "/4000001.lock"));
  EXPECT_FALSE(fs::exists(base + "/4000002"));
  EXPECT_TRUE(fs::exists(base + "/4000003/LyraNexus/song.mid"));
  EXPECT_TRUE(fs::exists(base + "/notes.txt"));
  ::close(running);

  // This process's folder is held: nobody else sweeps it while it lives.
  const int other = ::open((base + "/" + std::to_string(::getpid()) + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

} // namespace
