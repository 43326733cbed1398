// Tags 101, 102 and 105 through the plug-in: the files they write and the
// drags they start, against the simulated host.

#include "CoreFixture.h"

#include "export/WriteChordFile.h"
#include "platform/sim/SimDragDrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

namespace
{
using platform::sim::DragStep;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A tag 105 payload: name length, name, contents.
Bytes ExportPayload(const std::string& name, const Bytes& contents)
{
  Bytes out(2 + name.size() + contents.size());
  out[0] = uint8_t(name.size() & 0xFF);
  out[1] = uint8_t(name.size() >> 8);
  std::copy(name.begin(), name.end(), out.begin() + 2);
  std::copy(contents.begin(), contents.end(), out.begin() + 2 + std::ptrdiff_t(name.size()));
  return out;
}

struct FileExport : ::testing::Test, coretest::CoreFixture
{
  FileExport()
  {
    plugin->AttachEditor(coretest::MakeHostFrame(sim, 1450, 750));
    Arm();
  }

  // The user holds the button on the page and will let go over the host.
  void Arm()
  {
    sim.input.PressPrimary();
    dragDrop.ScriptGesture({DragStep::EnterTarget, DragStep::ReleaseButton});
  }

  std::string Temp() { return sim.folders.TempFolder(); }
  std::string ExportFolder() { return Temp() + "LyraNexus/"; }
  std::string Desktop() { return sim.folders.DesktopFolder() + "/"; }
  std::vector<std::string> Dropped() const { return dragDrop.Target().droppedPaths; }
  // The page downloads a file: the plug-in picks its Desktop path, the
  // browser writes it there and reports the end (or the failure).
  std::string Download(const std::string& proposed, bool finishes = true)
  {
    std::string local;
    plugin->ChooseDownloadPath(proposed, local);
    if (finishes)
    {
      std::ofstream(local) << "downloaded";
      plugin->OnDownloadFinished(local);
    }
    else
    {
      plugin->OnDownloadFailed(local);
    }
    return local;
  }
  // The page asks for a Desktop drag (tag 102): the path dropped on the host,
  // or none (empty).
  void ExpectDesktopDrag(const std::string& payload, const std::string& dragged)
  {
    dragDrop.Reset();
    Arm();
    plugin->Send(102, payload);
    if (dragged.empty())
      EXPECT_EQ(dragDrop.Drags(), 0) << payload;
    else
      EXPECT_EQ(Dropped(), std::vector<std::string>{dragged}) << payload;
  }
  std::size_t FilesIn(const std::string& folder)
  {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); ++it)
      ++count;
    return count;
  }

  platform::sim::SimDragDrop dragDrop{sim.input};
};

TEST_F(FileExport, ChordIsWrittenAndDroppedOnTheHost)
{
  Bytes notes(40);
  for (size_t i = 0; i < notes.size(); ++i)
    notes[i] = uint8_t(40 + i);
  plugin->Send(101, notes);
  const std::string path = Temp() + "LyraNexus accord.mid";
  EXPECT_EQ(ReadFile(path), BuildChordFile(notes.data(), 32)); // the first 32 notes only
  EXPECT_EQ(Dropped(), std::vector<std::string>{path});
  EXPECT_EQ(dragDrop.LastEnd(), platform::DragEnd::Dropped);
}

TEST_F(FileExport, NoDragOnceTheButtonIsUpOrTheEditorClosed)
{
  sim.input.ReleasePrimary();
  plugin->Send(101, Bytes{60, 64, 67});
  EXPECT_EQ(ReadFile(Temp() + "LyraNexus accord.mid").size(), 58u); // still written
  plugin->Send(105, ExportPayload("a.mid", {1, 2, 3}));
  EXPECT_EQ(ReadFile(ExportFolder() + "a.mid"), (Bytes{1, 2, 3}));

  sim.input.PressPrimary();
  plugin->DetachEditor();
  plugin->Send(101, Bytes{60});
  plugin->Send(102, std::string("song.mid"));
  EXPECT_EQ(dragDrop.Drags(), 0);
}

TEST_F(FileExport, TheSwappedPrimaryButtonCounts)
{
  sim.input.ReleasePrimary();
  sim.input.SetButtonsSwapped(true);
  sim.input.Press(platform::sim::MouseButton::Left); // now the secondary one
  plugin->Send(101, Bytes{60});
  EXPECT_EQ(dragDrop.Drags(), 0);
  Arm(); // the right button, primary now
  plugin->Send(101, Bytes{60});
  EXPECT_EQ(Dropped().size(), 1u);
}

TEST_F(FileExport, ExportedFilesLandInTheExportFolderUnderTheirSanitisedName)
{
  const Bytes contents(100, 0x4D);
  struct Case
  {
    const char* what;
    std::string name;
    std::string onDisk;
  };
  const Case cases[] = {
      {"reserved characters", "a/b:c?.mid", "a-b-c-.mid"},
      {"every reserved character", "a\\b\"c*d/e:f<g>h?i|j", "a-b-c-d-e-f-g-h-i-j"},
      {"control characters kept", std::string("\x01\x1F\t caf\xC3\xA9.mid", 13),
       std::string("\x01\x1F\t caf\xC3\xA9.mid", 13)},
      {"no name", "", "LyraNexus.mid"},
      {"accented", "\xC3\xA9t\xC3\xA9 \xC3\xBC.mid", "\xC3\xA9t\xC3\xA9 \xC3\xBC.mid"},
      {"parent folder", "..", "LyraNexus.mid"},
      {"the folder itself", ".", "LyraNexus.mid"},
      {"escaping upwards", "..\\..\\evil.mid", "..-..-evil.mid"},
      {"a device", "CON", "LyraNexus.mid"},
      {"a device with a superscript digit", "COM\xC2\xB9.mid", "LyraNexus.mid"},
      {"a zero byte", std::string("cut.mid\0more.mid", 16), "cut.mid"},
      {"only a zero byte", std::string("\0x", 2), "LyraNexus.mid"},
  };
  for (const Case& c : cases)
  {
    dragDrop.Reset();
    Arm();
    std::filesystem::remove_all(ExportFolder());
    plugin->Send(105, ExportPayload(c.name, contents));
    const std::string path = ExportFolder() + c.onDisk;
    EXPECT_EQ(ReadFile(path), contents) << c.what;
    EXPECT_EQ(FilesIn(ExportFolder()), 1u) << c.what;
    EXPECT_EQ(Dropped(), std::vector<std::string>{path}) << c.what;
  }
  EXPECT_EQ(FilesIn(Temp()), 1u); // nothing beside the export folder
}

// A full disk: the process may write no byte to a file (its file-size
// limit is 0), so the open succeeds but the bytes are refused (at the write
// for a large file, at the close for a small one). The host is offered
// nothing, and no partial file stays behind.
class NoRoomForFiles
{
public:
  NoRoomForFiles()
  {
    ::getrlimit(RLIMIT_FSIZE, &saved);
    previous = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
    rlimit none = saved;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoRoomForFiles()
  {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
  }
  NoRoomForFiles(const NoRoomForFiles&) = delete;
  NoRoomForFiles& operator=(const NoRoomForFiles&) = delete;

private:
  rlimit saved{};
  void (*previous)(int) = nullptr;
};

TEST_F(FileExport, AFileTheDiskCannotHoldIsRemovedAndNotDragged)
{
  namespace fs = std::filesystem;
  const struct
  {
    const char* what;
    int32_t tag;
    std::string path;
    Bytes payload;
  } cases[] = {
      {"chord file", 101, Temp() + "LyraNexus accord.mid", Bytes{60, 64, 67}},
      {"small export", 105, ExportFolder() + "full.mid", ExportPayload("full.mid", Bytes(100, 1))},
      {"large export", 105, ExportFolder() + "full.mid", ExportPayload("full.mid", Bytes(1 << 20, 1))},
  };
  for (const auto& c : cases)
  {
    dragDrop.Reset();
    Arm();
    fs::create_directories(ExportFolder());
    {
      NoRoomForFiles full;
      plugin->Send(c.tag, c.payload);
    }
    EXPECT_EQ(dragDrop.Drags(), 0) << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.path))) << c.what;
  }
}

TEST_F(FileExport, AnExportReplacesTheFileOfTheSameName)
{
  plugin->Send(105, ExportPayload("x.mid", Bytes(10, 1)));
  Arm();
  plugin->Send(105, ExportPayload("x.mid", Bytes{2}));
  EXPECT_EQ(ReadFile(ExportFolder() + "x.mid"), Bytes{2});
  EXPECT_EQ(dragDrop.Drags(), 2);
}

// An export is needed until the next one: the earlier file goes then, and
// whatever the instance wrote goes with it.
TEST_F(FileExport, EachExportReplacesTheLastAndNoneOutlivesTheInstance)
{
  plugin->Send(105, ExportPayload("first.mid", Bytes(10, 1)));
  Arm();
  plugin->Send(101, Bytes{60, 64, 67});
  Arm();
  plugin->Send(105, ExportPayload("second.mid", Bytes(10, 2)));
  EXPECT_EQ(dragDrop.Drags(), 3);
  EXPECT_FALSE(std::filesystem::exists(ExportFolder() + "first.mid"));
  EXPECT_EQ(ReadFile(ExportFolder() + "second.mid"), Bytes(10, 2));
  EXPECT_TRUE(std::filesystem::exists(Temp() + "LyraNexus accord.mid"));

  plugin.reset();
  EXPECT_FALSE(std::filesystem::exists(ExportFolder() + "second.mid"));
  EXPECT_FALSE(std::filesystem::exists(Temp() + "LyraNexus accord.mid"));
}

TEST_F(FileExport, MalformedExportsAreIgnored)
{
  const Bytes payloads[] = {
      {5, 0, 'a', 'b', 'c', 'd', 'e'}, // L = 5, no content
      {0, 0},                          // too short
      {0xFF, 0xFF, 'a', 'b'},          // name longer than the payload
  };
  for (const Bytes& payload : payloads)
    plugin->Send(105, payload);
  EXPECT_FALSE(std::filesystem::exists(ExportFolder()));
  EXPECT_EQ(dragDrop.Drags(), 0);
}

TEST_F(FileExport, DesktopFilesAreDraggedByTheirLastPathElementOnly)
{
  for (const char* proposed : {"C:\\d\\song.mid", "C:\\d\\secret.txt", "C:\\d\\win.ini"})
    Download(proposed);
  const std::size_t desktopFiles = FilesIn(Desktop());
  struct Case
  {
    std::string payload;
    std::string dragged; // empty: no drag
  };
  const Case cases[] = {
      {"song.mid", "song.mid"},
      {"..\\..\\secret.txt", "secret.txt"},
      {"../../secret.txt", "secret.txt"},
      {"C:\\Windows\\win.ini", "win.ini"},
      {"..", ""},
      {"dir\\..", ""},
      {"dir/", ""},
      {"/.", ""},
      {std::string("song.mid\0C:evil.dll", 19), "song.mid"}, // never a second file in the drop
      {std::string("\0secret.txt", 11), ""},
  };
  for (const Case& c : cases)
    ExpectDesktopDrag(c.payload, c.dragged.empty() ? "" : Desktop() + c.dragged);
  EXPECT_EQ(FilesIn(Desktop()), desktopFiles); // nothing is written there
}

// The page cannot learn that a download was saved under another name: the
// name it knows leads to the file that its download of that name wrote.
TEST_F(FileExport, ADesktopDragOffersTheFileTheDownloadOfThatNameWrote)
{
  std::ofstream(Desktop() + "accord.mid") << "the user's own";
  std::ofstream(Desktop() + "notes.txt") << "the user's own";
  const std::string first = Download("C:\\Users\\u\\Downloads\\accord.mid");
  ASSERT_EQ(first, Desktop() + "accord (1).mid");

  const struct
  {
    std::string name;
    std::string dragged; // empty: no drag
  } before[] = {{"accord.mid", first}, {"..\\accord.mid", first}, {"notes.txt", ""}, {"accord (1).mid", ""}};
  for (const auto& c : before)
    ExpectDesktopDrag(c.name, c.dragged);

  // A later download of the same name is the one offered; a failed one is not.
  const std::string second = Download("C:\\Users\\u\\Downloads\\accord.mid");
  Download("C:\\Users\\u\\Downloads\\accord.mid", false);
  ExpectDesktopDrag("accord.mid", second);
  Download("C:\\Users\\u\\Downloads\\lost.mid", false);
  ExpectDesktopDrag("lost.mid", "");
}

// Nothing the user has is replaced when a download ends: overlapping
// downloads of one name get names of their own, and a file saved under the
// chosen name meanwhile makes the browser take the next free one, which the
// page's name then drags.
TEST_F(FileExport, DownloadsNeverShareANameAndTheSavedOneIsDragged)
{
  std::string first, second;
  plugin->ChooseDownloadPath("C:\\d\\accord.mid", first);
  plugin->ChooseDownloadPath("C:\\d\\accord.mid", second);
  EXPECT_EQ(first, Desktop() + "accord.mid");
  EXPECT_EQ(second, Desktop() + "accord (1).mid");

  std::ofstream(first) << "the user's own, saved meanwhile";
  std::ofstream(Desktop() + "accord (2).mid") << "downloaded";
  plugin->OnDownloadFinished(Desktop() + "accord (2).mid"); // where the browser saved the first
  ExpectDesktopDrag("accord.mid", Desktop() + "accord (2).mid");
  std::ofstream(second) << "downloaded";
  plugin->OnDownloadFinished(second);
  ExpectDesktopDrag("accord.mid", second);
}

// A page that starts download after download keeps a bounded number of them.
TEST_F(FileExport, RunningAndSavedDownloadsAreBounded)
{
  int running = 0;
  for (int i = 0; i < 40; ++i)
  {
    std::string local;
    plugin->ChooseDownloadPath("C:\\d\\f" + std::to_string(i) + ".mid", local);
    running += local.empty() ? 0 : 1;
  }
  EXPECT_EQ(running, 16);
  for (int i = 0; i < 16; ++i)
  {
    std::ofstream(Desktop() + "f" + std::to_string(i) + ".mid") << "downloaded";
    plugin->OnDownloadFinished(Desktop() + "f" + std::to_string(i) + ".mid");
  }
  // Room again: the oldest saved names are forgotten past the bound.
  for (int i = 100; i < 400; ++i)
    Download("C:\\d\\g" + std::to_string(i) + ".mid");
  ExpectDesktopDrag("g399.mid", Desktop() + "g399.mid");
  ExpectDesktopDrag("f0.mid", "");
}

TEST_F(FileExport, EscapeCancelsAndLeavesTheFile)
{
  dragDrop.ScriptGesture({DragStep::EnterTarget, DragStep::Hover, DragStep::PressEscape});
  plugin->Send(105, ExportPayload("kept.mid", {7}));
  EXPECT_EQ(dragDrop.LastEnd(), platform::DragEnd::Cancelled);
  EXPECT_TRUE(Dropped().empty());
  EXPECT_EQ(ReadFile(ExportFolder() + "kept.mid"), Bytes{7});
}

// An X11 drag goes on after the page's message is handled, until the host
// has read the file. The page's next requests meanwhile (a hostile page may
// send them at once) neither rewrite nor remove the offered file, nor start
// a drag; once the drop is over they work again. The drag's end may come
// after the instance is gone.
TEST_F(FileExport, WhileADragRunsTheOfferedFileStaysAsItIs)
{
  dragDrop.EndsLater(true);
  plugin->Send(105, ExportPayload("song.mid", {1, 2, 3}));
  ASSERT_TRUE(dragDrop.Dragging());
  const std::string chord = Temp() + "LyraNexus accord.mid";
  plugin->Send(105, ExportPayload("song.mid", {9}));
  plugin->Send(105, ExportPayload("other.mid", {9}));
  plugin->Send(101, Bytes{60});
  EXPECT_EQ(ReadFile(ExportFolder() + "song.mid"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(ExportFolder() + "other.mid"));
  EXPECT_FALSE(std::filesystem::exists(chord));
  EXPECT_EQ(dragDrop.Drags(), 1);

  ASSERT_TRUE(dragDrop.FinishDrag());
  EXPECT_EQ(Dropped(), std::vector<std::string>{ExportFolder() + "song.mid"});
  Arm();
  const Bytes note{60};
  plugin->Send(101, note);
  EXPECT_EQ(ReadFile(chord), BuildChordFile(note.data(), 1));
  EXPECT_EQ(dragDrop.Drags(), 2);

  plugin.reset(); // the host closes the project with the drag still running
  EXPECT_TRUE(dragDrop.FinishDrag());
}

} // namespace
