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

TEST_F(OwnTempFolderTest, OnlyAFolderOfTheUsersOwnClosedToOthersIsUsed)
{
  struct Case
  {
    const char* what;
    bool runtimeDir;          // $XDG_RUNTIME_DIR names a folder
    fs::perms runtimeMode;    // its mode
    const char* prepared;     // what already stands at $TMPDIR/LyranexusVST-<uid>
    const char* expectedBase; // "runtime", "temp" or "" (none)
  };
  const Case cases[] = {
      {"the runtime folder", true, fs::perms::owner_all, nullptr, "runtime"},
      {"a runtime folder open to others", true, fs::perms::all, nullptr, "temp"},
      {"no runtime folder", false, fs::perms::owner_all, nullptr, "temp"},
      {"an earlier private folder", false, fs::perms::owner_all, "private", "temp"},
      {"a folder open to all", false, fs::perms::owner_all, "open", ""},
      {"a link to a folder", false, fs::perms::owner_all, "link", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ScratchFolder temp;
    ScratchFolder runtimeFolder;
    fs::permissions(runtimeFolder.path, c.runtimeMode);
    ScopedEnv tmpdir("TMPDIR", temp.path);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtimeDir ? std::optional(runtimeFolder.path) : std::nullopt);
    const std::string shared = OwnFolderUnder(temp.path);
    if (c.prepared != nullptr && std::string(c.prepared) == "link")
    {
      fs::create_directory(temp.path + "/elsewhere");
      fs::permissions(temp.path + "/elsewhere", fs::perms::owner_all);
      fs::create_directory_symlink(temp.path + "/elsewhere", shared);
    }
    else if (c.prepared != nullptr)
    {
      fs::create_directory(shared);
      fs::permissions(shared, std::string(c.prepared) == "open" ? fs::perms::all : fs::perms::owner_all);
    }

    const std::string own = folders.OwnTempFolder();
    const std::string expected = std::string(c.expectedBase) == "runtime" ? runtimeFolder.path + "/LyranexusVST"
                                 : std::string(c.expectedBase) == "temp"  ? shared
                                                                          : std::string();
    if (expected.empty())
    {
      EXPECT_EQ(own, "");
      continue;
    }
    EXPECT_EQ(own, expected + "/" + std::to_string(::getpid()) + "/");
    struct stat info
    {};
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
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
