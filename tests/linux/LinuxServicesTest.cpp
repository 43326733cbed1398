#include "LinuxFixtures.h"

#include "platform/WindowSystem.h"
#include "platform/linux/LinuxDialogs.h"
#include "platform/linux/LinuxFolders.h"
#include "platform/linux/LinuxShell.h"
#include "webview/Navigation.h"

#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{

using namespace platform;
using namespace platform::linuxos;
using linuxtest::Eventually;
using linuxtest::ScopedEnv;
using linuxtest::ScratchFolder;

// ---------------------------------------------------------------------------
// Folders in a scratch HOME

struct FolderCase
{
  const char* name;
  std::optional<std::string> configHome; // "~" stands for the scratch HOME
  // Without a value no file is written, and the desktop falls back to ~/Desktop.
  std::optional<std::string> userDirs;   // the text of user-dirs.dirs
  std::optional<std::string> tmpdir;
  // The expected results: a ~ in appData and desktop is expanded before the comparison, while temp
  // is compared as it stands, with its closing slash.
  std::string appData;
  std::string desktop;
  std::string temp;
};

std::string Expand(std::string text, const std::string& home)
{
  // The search resumes behind the inserted home, so a ~ inside home itself is not expanded again,
  // which could go on without end. With home "/tmp/h", "~/conf" becomes "/tmp/h/conf" and the
  // search goes on at index 6.
  for (std::size_t at = text.find('~'); at != std::string::npos; at = text.find('~', at + home.size()))
    text.replace(at, 1, home);
  return text;
}

TEST(LinuxFoldersTest, FollowTheXdgRules)
{
  // The rows also fix the closing slashes: "~/conf/" and the desktop "/tmp/" lose theirs, while
  // TMPDIR "/var/tmp" gains one. In the malformed row the first line has no slash after $HOME and
  // the second no closing quote; both are passed over and the default stands.
  const std::vector<FolderCase> cases = {
      {"defaults", std::nullopt, std::nullopt, std::nullopt, "~/.config", "~/Desktop", "/tmp/"},
      {"config home", std::string("~/conf/"), std::nullopt, std::string("/var/tmp"), "~/conf", "~/Desktop",
       "/var/tmp/"},
      {"relative values are ignored", std::string("conf"), std::nullopt, std::string("tmp"), "~/.config", "~/Desktop",
       "/tmp/"},
      {"desktop under HOME", std::nullopt,
       std::string("# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                   "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"),
       std::nullopt, "~/.config", "~/Schreibtisch", "/tmp/"},
      {"absolute desktop", std::nullopt, std::string("XDG_DESKTOP_DIR=\"/tmp/\"\n"), std::nullopt, "~/.config", "/tmp",
       "/tmp/"},
      {"malformed line", std::nullopt, std::string("XDG_DESKTOP_DIR=\"$HOMEdesk\"\nXDG_DESKTOP_DIR=\"x\n"),
       std::nullopt, "~/.config", "~/Desktop", "/tmp/"},
  };
  for (const FolderCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchFolder home;
    ScopedEnv homeVar("HOME", home.path);
    // When configHome has no value it is passed on itself, as the empty optional, so that both
    // branches have the same type.
    ScopedEnv config("XDG_CONFIG_HOME", c.configHome ? std::optional(Expand(*c.configHome, home.path)) : c.configHome);
    ScopedEnv tmp("TMPDIR", c.tmpdir);
    if (c.userDirs)
    {
      // Write takes a name relative to the scratch folder, so the expanded path loses home and the
      // slash behind it. front() needs a configHome that is not empty.
      const std::string configFolder = c.configHome && c.configHome->front() == '~'
                                           ? Expand(*c.configHome, home.path).substr(home.path.size() + 1)
                                           : ".config";
      home.Write(configFolder + "/user-dirs.dirs", *c.userDirs);
    }
    // The desktop of these cases exists (where it does not: below).
    std::filesystem::create_directories(Expand(c.desktop, home.path));
    // Made once the variables, the file and the desktop folder are in place, so it does not matter
    // whether they are read here or at the calls.
    LinuxFolders folders;
    EXPECT_EQ(folders.AppDataFolder(), Expand(c.appData, home.path));
    EXPECT_EQ(folders.DesktopFolder(), Expand(c.desktop, home.path));
    EXPECT_EQ(folders.TempFolder(), c.temp);
  }
}

// The start-address override file is read at every navigation decision, on
// the UI thread: whatever stands at its name, the read never waits.
TEST(LinuxFoldersTest, TheOverrideFileIsReadOnlyWhenItIsARegularFile)
{
  ScratchFolder settings;
  LinuxFolders folders;
  // Install swaps the process-wide folder service and hands back the former one, which the end of
  // the test installs again before the local folders object goes.
  FolderService* previous = Install(static_cast<FolderService*>(&folders));
  const std::string file = settings.path + "/adresse.txt";
  // A plain open of a FIFO for reading blocks until someone opens it for writing, which makes it
  // the name that would hang a careless read.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // Runs on a thread of its own, so that a read that blocks costs ten seconds and a failure
  // instead of hanging the test program.
  auto resolved = std::async(std::launch::async, [&] { return ResolveStartAddress(settings.path); });
  const bool answered = resolved.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Opening the write end releases the blocked reader, and closing it gives that reader the end of
  // the file. Without this, get() below would wait forever. O_NONBLOCK makes the open fail at once
  // if no reader is there.
  if (!answered)
    ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)); // lets the waiting open go
  EXPECT_TRUE(answered) << "the read waited for a writer of the FIFO";
  // A FIFO counts as no override at all, so the default address comes back.
  EXPECT_EQ(resolved.get(), DefaultStartAddress());

  // A link to a regular file (a settings file kept elsewhere) is followed.
  std::filesystem::remove(file);
  settings.Write("kept.txt", "https://example.test/x/\n");
  std::filesystem::create_symlink(settings.path + "/kept.txt", file);
  // The newline that ends the file is not part of the address.
  EXPECT_EQ(ResolveStartAddress(settings.path), "https://example.test/x/");
  Install(previous);
}

// The plug-in's settings folder holds its browser's data: closed to other
// users whatever the umask, and closed when an earlier version left it open.
TEST(LinuxFoldersTest, TheSettingsFolderIsClosedToOtherUsers)
{
  ScratchFolder home;
  ScopedEnv homeVar("HOME", home.path);
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  LinuxFolders folders;
  FolderService* previous = Install(static_cast<FolderService*>(&folders));
  // With 022 a folder made with mode 0777 would come out as 0755, so the 0700 below must be the
  // service's own doing and not the umask's. The umask belongs to the whole process, hence the old
  // value is kept and set again.
  const mode_t umask = ::umask(022);
  const std::string made = SettingsFolder();
  EXPECT_EQ(made, home.path + "/.config/LyranexusVST");
  struct stat info
  {};
  ASSERT_EQ(::stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "made";
  // Plays the folder left open earlier: the next SettingsFolder call finds it in place and must
  // return the same path with the mode back at 0700.
  ASSERT_EQ(::chmod(made.c_str(), 0755), 0);
  EXPECT_EQ(SettingsFolder(), made);
  ASSERT_EQ(::stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "tightened";
  ::umask(umask);
  Install(previous);
}

// Many desktops have no Desktop folder: downloads then land in the download
// folder, else in the home folder, never in a folder that is not there.
TEST(LinuxFoldersTest, WithoutADesktopFolderTheDownloadFolderOrHomeServes)
{
  const struct
  {
    const char* name;
    std::vector<std::string> existing; // under HOME
    std::string desktop;
  } cases[] = {
      {"desktop and downloads", {"Bureau", "Telechargements"}, "~/Bureau"},
      {"downloads only", {"Telechargements"}, "~/Telechargements"},
      {"neither", {}, "~"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchFolder home;
    ScopedEnv homeVar("HOME", home.path);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    // Both folders are named in every case, so the cases differ only in which of them exist.
    home.Write(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                         "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n");
    for (const std::string& folder : c.existing)
      std::filesystem::create_directories(home.path + "/" + folder);
    EXPECT_EQ(LinuxFolders().DesktopFolder(), Expand(c.desktop, home.path));
  }
  // Without user-dirs.dirs: ~/Downloads when ~/Desktop is missing.
  ScratchFolder home;
  ScopedEnv homeVar("HOME", home.path);
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  std::filesystem::create_directories(home.path + "/Downloads");
  // With no user-dirs.dirs the same order holds for the default names: ~/Desktop is not there,
  // ~/Downloads is.
  EXPECT_EQ(LinuxFolders().DesktopFolder(), home.path + "/Downloads");
}

// ---------------------------------------------------------------------------
// Stand-in programs on PATH

// A folder of stand-ins first on PATH; each records its arguments, one per
// line, in <name>.log beside it.
class StandIns
{
public:
  // The former PATH stays behind the new folder, so the scripts still find programs such as sleep.
  // bin is declared before path and so is ready when its path is read here; at the end PATH is put
  // back before the folder goes.
  StandIns()
      : path("PATH",
             bin.path + ":" + std::string(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"))
  {
  }

  // `body` runs after the recording.
  void Add(const std::string& name, const std::string& body = "exit 0")
  {
    // The log is opened for appending, so several runs add up in one file. The recording comes
    // before the body, so the arguments are there even while a long body still runs.
    bin.Write(name,
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" + bin.path + "/" + name + ".log\"\n" +
                  body + "\n",
              true);
  }
  // Empty until the first run has recorded something; the tests poll for that or take it as proof
  // that nothing ran.
  std::string Log(const std::string& name) const { return bin.Read(name + ".log"); }

  ScratchFolder bin;

private:
  ScopedEnv path;
};

// Children of this process that have ended but were not reaped.
int Zombies()
{
  int count = 0;
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr)
  {
    // Many names in /proc are not processes, and a process may end during the walk. Either way no
    // line can be read and the entry is skipped.
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line))
      continue;
    // The second field is the program's name in parentheses and may itself hold spaces or a ')',
    // so the last ')' ends it. For "12 (a) b) Z 7" the rest starts at "Z 7": state Z, parent 7.
    const std::size_t close = line.rfind(')');
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (state == 'Z' && parent == ::getpid())
      ++count;
  }
  if (proc != nullptr)
    ::closedir(proc);
  return count;
}

TEST(LinuxShellTest, HandsTheAddressToXdgOpenAsOneArgumentAndReapsTheChild)
{
  StandIns standIns;
  standIns.Add("xdg-open");
  LinuxShell shell;
  // Quotes, spaces and shell syntax reach xdg-open untouched: no shell runs.
  const std::string url = "https://example.com/a b?q='x'&c=$(touch pwned);echo `id`";
  EXPECT_TRUE(shell.OpenUrl(url));
  ASSERT_TRUE(Eventually([&] { return !standIns.Log("xdg-open").empty(); }));
  // With one argument per line, an address split at its space would show as two lines, and an
  // expanded $(...) or `id` as other text.
  EXPECT_EQ(standIns.Log("xdg-open"), url + "\n");
  EXPECT_TRUE(shell.OpenUrl("mailto:someone@example.com"));
  EXPECT_TRUE(Eventually([&] { return standIns.Log("xdg-open") == url + "\nmailto:someone@example.com\n"; }));
  // Polled, since a child may be seen for a moment between its end and its reaping.
  EXPECT_TRUE(Eventually([] { return Zombies() == 0; })) << "every child is reaped";
}

TEST(LinuxShellTest, RefusesOtherAddressesWithoutStartingAnything)
{
  StandIns standIns;
  standIns.Add("xdg-open");
  LinuxShell shell;
  // Besides other schemes these are an option, an empty text and a plain path, none of which may
  // reach xdg-open.
  for (const char* url : {"file:///etc/passwd", "--help", "javascript:alert(1)", "", "/usr/bin/xterm"})
    EXPECT_FALSE(shell.OpenUrl(url)) << url;
  // The scheme is matched whatever its case, and the address is handed on unchanged. Waiting for
  // this run also gives a wrongly started one time to show in the log, which must hold this single
  // line.
  EXPECT_TRUE(shell.OpenUrl("HTTPS://EXAMPLE.COM/"));
  ASSERT_TRUE(Eventually([&] { return !standIns.Log("xdg-open").empty(); }));
  EXPECT_EQ(standIns.Log("xdg-open"), "HTTPS://EXAMPLE.COM/\n");
}

TEST(LinuxShellTest, DoesNotWaitForTheOpenedProgram)
{
  StandIns standIns;
  standIns.Add("xdg-open", "exec sleep 5 >/dev/null 2>&1"); // holds no pipe of the test runner
  LinuxShell shell;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(shell.OpenUrl("https://example.com/"));
  // An OpenUrl that waited for the program would take the full five seconds of the sleep, well
  // over this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Shows that the program did start, so the quick return is not that of a failed launch.
  ASSERT_TRUE(Eventually([&] { return !standIns.Log("xdg-open").empty(); }));
}

// ---------------------------------------------------------------------------
// Dialogs through a stand-in zenity

struct MessageBoxCase
{
  bool confirm;
  int zenityExit;
  bool answer;
  const char* kind;
};

TEST(LinuxDialogsTest, MessageBoxesRunZenityWithThePlainText)
{
  // Exit 0 is true for both kinds. Exit 1 is a "no" to a question but still true for a notice,
  // which has nothing to refuse. Exit 5 is false for both.
  const std::vector<MessageBoxCase> cases = {
      {true, 0, true, "--question"}, {true, 1, false, "--question"}, {true, 5, false, "--question"},
      {false, 0, true, "--info"},    {false, 1, true, "--info"},     {false, 5, false, "--info"},
  };
  ScopedEnv display("DISPLAY", std::string(":99"));
  for (const MessageBoxCase& c : cases)
  {
    SCOPED_TRACE(std::string(c.kind) + " exit " + std::to_string(c.zenityExit));
    // Made anew for each case, so the log holds this case's run alone.
    StandIns standIns;
    standIns.Add("zenity", "exit " + std::to_string(c.zenityExit));
    LinuxDialogs dialogs;
    const std::string text = "<b>Sure?</b> $(id)";
    EXPECT_EQ(c.confirm ? dialogs.Confirm(nullptr, text, "Lyranexus") : dialogs.Inform(nullptr, text, "Lyranexus"),
              c.answer);
    const std::string log = standIns.Log("zenity");
    // rfind from position 0 tests for a prefix: these arguments come first and in this order, and
    // further ones may follow. The tags and $(id) must arrive as typed.
    EXPECT_EQ(log.rfind(std::string(c.kind) + "\n--no-markup\n--title=Lyranexus\n--text=<b>Sure?</b> $(id)\n", 0), 0u)
        << log;
    EXPECT_EQ(log.find("--cancel-label=Cancel") != std::string::npos, std::string(c.kind) == "--question") << log;
  }
}

TEST(LinuxDialogsTest, WithoutZenityOrADisplayTheAnswerIsCancel)
{
  StandIns standIns;
  standIns.Add("zenity");
  LinuxDialogs dialogs;
  {
    ScopedEnv display("DISPLAY", std::nullopt);
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_FALSE(dialogs.Confirm(nullptr, "text", "caption"));
    EXPECT_FALSE(dialogs.Inform(nullptr, "text", "caption"));
  }
  ScopedEnv display("DISPLAY", std::string(":99"));
  // Now a display is named but PATH holds one folder that does not exist, so the missing program
  // alone decides. The log is read by its full path and does not depend on PATH.
  ScopedEnv path("PATH", standIns.bin.path + "/none");
  EXPECT_FALSE(dialogs.Confirm(nullptr, "text", "caption"));
  EXPECT_FALSE(dialogs.Inform(nullptr, "text", "caption"));
  EXPECT_EQ(standIns.Log("zenity"), "") << "zenity never ran";
}

// The question for a line of text is a zenity entry: the page's texts pass
// as arguments, never through a shell, and the answer loses zenity's newline.
TEST(LinuxDialogsTest, AskTextRunsAZenityEntry)
{
  ScopedEnv display("DISPLAY", std::string(":99"));
  for (const bool accept : {true, false})
  {
    SCOPED_TRACE(accept ? "OK" : "cancel");
    StandIns standIns;
    standIns.Add("zenity", accept ? "printf 'My song\\n'; exit 0" : "exit 1");
    LinuxDialogs dialogs;
    // Cancel gives no value at all, which a caller can tell from an empty answer.
    EXPECT_EQ(dialogs.AskText(nullptr, "Question", "Name of the song? $(id)", "Untitled"),
              accept ? std::optional<std::string>("My song") : std::nullopt);
    // The whole log is compared here, not just its start, so a new or moved option changes this
    // text too.
    EXPECT_EQ(standIns.Log("zenity"), "--entry\n--title=Question\n--text=Name of the song? $(id)\n"
                                      "--entry-text=Untitled\n--ok-label=OK\n--cancel-label=Annuler\n");
  }
  ScopedEnv path("PATH", "/nonexistent");
  EXPECT_EQ(LinuxDialogs().AskText(nullptr, "Question", "Name?", "x"), std::nullopt) << "no zenity: no answer";
}

} // namespace
