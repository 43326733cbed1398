/*
 * Checks the folder and shell services through the global accessors Folders() and Shell(), while a
 * simulation stands behind them for the length of a test. The tests steer the backend through the
 * simulation's members and then compare what the accessors report. Files are really written, below
 * the simulation's root, so paths taken from it are valid only while it lives. Environment
 * variables belong to the whole process, so the one test that changes them does so through a guard
 * that restores them.
 */
#include "platform/FolderService.h"
#include "platform/ShellService.h"
#include "platform/sim/Simulation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace
{

using namespace platform;

TEST(FoldersTest, SimulationGivesEachTestItsOwnFolderTree)
{
  // Declared outside the block so that the path can still be checked after the simulation is
  // destroyed.
  std::string root;
  {
    sim::Simulation sim;
    root = sim.Root();
    ASSERT_FALSE(root.empty());
    const std::string appData = Folders().AppDataFolder();
    const std::string desktop = Folders().DesktopFolder();
    const std::string temp = Folders().TempFolder();
    for (const std::string& folder : {appData, desktop, temp})
    {
      // A search that starts at position 0 can match only at the front, so this tests that the
      // folder lies below the root.
      EXPECT_EQ(folder.rfind(root, 0), 0u) << folder;
      EXPECT_TRUE(Folders().FolderExists(folder)) << folder;
    }
    EXPECT_NE(appData.back(), kPathSeparator);
    EXPECT_NE(desktop.back(), kPathSeparator);
    EXPECT_EQ(temp.back(), kPathSeparator) << "the temporary folder ends with the separator";

    std::ofstream(desktop + "/note.txt") << "x";
    // Reset empties the tree but leaves the standard folders in place: the note is gone while the
    // desktop path taken earlier still exists.
    sim.Reset();
    EXPECT_FALSE(Folders().PathExists(desktop + "/note.txt"));
    EXPECT_TRUE(Folders().FolderExists(desktop));
  }
  EXPECT_FALSE(std::filesystem::exists(root)) << "the tree is removed with the simulation";
}

TEST(FoldersTest, CreateFolderFailsWhenItExistsOrItsParentIsMissing)
{
  sim::Simulation sim;
  const std::string base = Folders().AppDataFolder() + kPathSeparator + "LyranexusVST";
  EXPECT_TRUE(Folders().CreateFolder(base));
  EXPECT_TRUE(Folders().FolderExists(base));
  EXPECT_FALSE(Folders().CreateFolder(base));
  // Only one level is created per call, so a missing parent makes the call fail instead of being
  // created along the way.
  EXPECT_FALSE(Folders().CreateFolder(base + "/missing/inner"));
  EXPECT_FALSE(Folders().CreateFolder(""));

  std::ofstream(base + "/adresse.txt") << "https://example.org";
  EXPECT_TRUE(Folders().PathExists(base + "/adresse.txt"));
  // A file satisfies PathExists but not FolderExists.
  EXPECT_FALSE(Folders().FolderExists(base + "/adresse.txt"));
  EXPECT_FALSE(Folders().PathExists(base + "/none.txt"));
  EXPECT_FALSE(Folders().PathExists(""));
}

TEST(FoldersTest, UnobtainableFoldersAreEmpty)
{
  sim::Simulation sim;
  // An empty string reports a folder that cannot be obtained, so callers must test for it before
  // they append a path.
  sim.folders.SetAppDataFolder("");
  sim.folders.SetDesktopFolder("");
  sim.folders.SetTempFolder("");
  EXPECT_EQ(Folders().AppDataFolder(), "");
  EXPECT_EQ(Folders().DesktopFolder(), "");
  EXPECT_EQ(Folders().TempFolder(), "");
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment
{
public:
  void Set(const char* name, const char* value)
  {
    const char* old = std::getenv(name);
    // The old value is copied because the next change to the variable may invalidate the pointer
    // from getenv. No value means the variable was unset, which differs from being set to an empty
    // string.
    saved.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnvironment()
  {
    // Undone newest first, so a name set twice gets its first value back: going from A to B to C
    // saves A and B, then writes B and finally A.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(FoldersTest, UserFoldersFollowTheXdgConventions)
{
  sim::Simulation sim;
  const std::string home = sim.Root() + "/home";
  std::filesystem::create_directories(home + "/cfg");
  sim.folders.UseUserFolders();
  // A null pointer leaves that variable unset or the file unwritten. A trailing separator is
  // dropped from the configuration and desktop folders, but the temporary folder always ends with
  // one: "/x/cfg/" gives "/x/cfg" and "/var/tmp" gives "/var/tmp/". In the last case the desktop
  // variable wins over the file.
  struct Case
  {
    const char* what;
    const char* configHome;
    const char* desktopDir;
    const char* userDirsLine; // written to <config>/user-dirs.dirs when set
    const char* tmpdir;
    std::string appData, desktop, temp;
  } cases[] = {
      {"defaults", nullptr, nullptr, nullptr, nullptr, home + "/.config", home + "/Desktop", "/tmp/"},
      {"xdg config home", "/x/cfg/", nullptr, nullptr, "/var/tmp", "/x/cfg", home + "/Desktop", "/var/tmp/"},
      {"relative config ignored", "cfg", nullptr, nullptr, "/t/", home + "/.config", home + "/Desktop", "/t/"},
      {"user-dirs.dirs", nullptr, nullptr, "XDG_DESKTOP_DIR=\"$HOME/Bureau\"", nullptr, home + "/.config",
       home + "/Bureau", "/tmp/"},
      {"desktop variable", nullptr, "/d/Desk/", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"", nullptr, home + "/.config",
       "/d/Desk", "/tmp/"},
  };
  for (const auto& c : cases)
  {
    // Removes the file an earlier case wrote, which could otherwise decide this case's desktop
    // folder.
    std::filesystem::remove_all(home + "/.config");
    if (c.userDirsLine != nullptr)
    {
      std::filesystem::create_directories(home + "/.config");
      std::ofstream(home + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      << c.userDirsLine << "\n";
    }
    // Lives for one pass of the loop, so the old environment is back before the next case starts.
    ScopedEnvironment environment;
    environment.Set("HOME", home.c_str());
    environment.Set("XDG_CONFIG_HOME", c.configHome);
    environment.Set("XDG_DESKTOP_DIR", c.desktopDir);
    environment.Set("TMPDIR", c.tmpdir);
    EXPECT_EQ(Folders().AppDataFolder(), c.appData) << c.what;
    EXPECT_EQ(Folders().DesktopFolder(), c.desktop) << c.what;
    EXPECT_EQ(Folders().TempFolder(), c.temp) << c.what;
  }
}

TEST(ShellTest, RecordsUrlsAndRunsNothing)
{
  sim::Simulation sim;
  EXPECT_TRUE(Shell().OpenUrl("https://example.org/a?b=c"));
  EXPECT_TRUE(Shell().OpenUrl("mailto:someone@example.org"));
  sim.shell.SetFailing(true);
  EXPECT_FALSE(Shell().OpenUrl("https://example.org/refused"));
  const std::vector<std::string> expected = {"https://example.org/a?b=c", "mailto:someone@example.org"};
  // The refused address is not recorded, so two of the three remain, in the order of the calls.
  EXPECT_EQ(sim.shell.Opened(), expected);
}

} // namespace
