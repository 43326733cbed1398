// The two tools run as programs: their command lines (the stream each answer
// goes to, and the exit status), and the renderer's memory while it loads a
// large song image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

struct TempFolder
{
  fs::path path = fs::temp_directory_path() / ("lyranexus-tools-" + std::to_string(::getpid()));
  TempFolder() { fs::create_directories(path); }
  ~TempFolder()
  {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string ReadText(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ProgramRun
{
  int status = -1;
  std::string out;
  std::string err;
  long peakKiB = 0; // the program's peak resident memory
};

// Runs the program with its output in files. Forked rather than spawned: a
// child that shares this process's memory until it starts the program would
// report this process's peak as its own.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& folder)
{
  const fs::path outPath = folder / "stdout", errPath = folder / "stderr";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0)
  {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
      ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
    return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKiB = usage.ru_maxrss;
  run.out = ReadText(outPath);
  run.err = ReadText(errPath);
  return run;
}

TEST(ToolCommandLines, AnswerOnTheRightStreamWithTheRightStatus)
{
  TempFolder temp;
  const std::string song = (temp.path / "song.json").string();
  std::ofstream(song) << R"({"notes": [{"start": 0, "length": 1, "key": 60}]})";
  const std::string missing = (temp.path / "missing.json").string();
  const std::string image = (temp.path / "out.img").string();
  const std::string render = LN_RENDER_TOOL, songTool = LN_SONG_TOOL;

  enum Stream
  {
    kOut,
    kErr
  };
  struct Case
  {
    const std::string& tool;
    std::vector<std::string> args;
    int status;
    Stream stream;
    std::string text; // the start of the answer
  } cases[] = {
      {songTool, {"--help"}, 0, kOut, "usage: lyranexus-song"},
      {songTool, {"-h"}, 0, kOut, "usage: lyranexus-song"},
      {songTool, {"--nosync", song, image}, 2, kErr, "lyranexus-song: unknown option --nosync; see --help\n"},
      {songTool, {missing, image}, 1, kErr, "lyranexus-song: cannot read " + missing + "\n"},
      {songTool, {song}, 2, kErr, "lyranexus-song: needs two files"},
      {songTool, {"--no-sync", song, image}, 2, kErr, "lyranexus-song: --no-song-loop and --no-sync go with --state"},
      {songTool, {"--state", "--no-sync", song, image}, 0, kOut, image + ": 2 events"},
      {render, {"--help"}, 0, kOut, "usage: lyranexus-render"},
      {render, {song, "--frobnicate"}, 2, kErr, "lyranexus-render: unknown option --frobnicate; see --help\n"},
      {render,
       {song, "--tempo", "fast"},
       2,
       kErr,
       "lyranexus-render: --tempo needs a number, not \"fast\"; see --help\n"},
      {render, {song, "--tempo"}, 2, kErr, "lyranexus-render: --tempo needs a number; see --help\n"},
      {render, {song, "--64=yes"}, 2, kErr, "lyranexus-render: --64 takes no value; see --help\n"},
      {render, {missing}, 1, kErr, "lyranexus-render: " + missing + ": cannot read the song file\n"},
      {render, {}, 2, kErr, "lyranexus-render: no song given; see --help\n"},
  };
  for (const Case& c : cases)
  {
    const ProgramRun run = RunProgram(c.tool, c.args, temp.path);
    const std::string where = fs::path(c.tool).filename().string() + " " + testing::PrintToString(c.args);
    EXPECT_EQ(run.status, c.status) << where << "\n" << run.err;
    const std::string& answer = c.stream == kOut ? run.out : run.err;
    const std::string& other = c.stream == kOut ? run.err : run.out;
    EXPECT_EQ(answer.substr(0, c.text.size()), c.text) << where;
    EXPECT_EQ(other, "") << where;
    if (c.stream == kErr) // a mistake is one line, not the usage
    {
      EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 1) << where << "\n" << answer;
    }
  }
}

// A song image of `count` events (note-on and note-off pairs on a grid of
// beats), written in pieces so that this process stays small.
void WriteSongImage(const fs::path& path, uint32_t count)
{
  std::ofstream out(path, std::ios::binary);
  const double length = count;
  out.write("LNP1", 4);
  out.write(reinterpret_cast<const char*>(&count), 4);
  out.write(reinterpret_cast<const char*>(&length), 8);
  std::vector<uint8_t> piece;
  for (uint32_t i = 0; i < count; ++i)
  {
    const double beat = i;
    uint8_t record[12] = {};
    std::memcpy(record, &beat, 8);
    record[8] = i % 2 == 0 ? 0x90 : 0x80;
    record[9] = 60;
    record[10] = i % 2 == 0 ? 100 : 0;
    piece.insert(piece.end(), record, record + 12);
    if (piece.size() >= 1 << 16 || i + 1 == count)
    {
      out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
      piece.clear();
    }
  }
}

bool Sanitized()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
  return __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
  return false;
#endif
}

// One beat of a song of a million events: the renderer holds no copy of the
// image while the plug-in loads it, and the plug-in holds its stream copy,
// the decoded events (16 bytes each) and the image it keeps for saving. The
// peak grows by no more than those over a two-event song, and stays within
// 45 MiB.
TEST(RenderMemory, AMillionEventSongLoadsWithinItsThreeCopies)
{
  if (Sanitized())
    GTEST_SKIP() << "the sanitizers' own memory would be measured";
  TempFolder temp;
  constexpr uint32_t kEvents = 1000000;
  const fs::path small = temp.path / "small.lnp", large = temp.path / "large.lnp";
  WriteSongImage(small, 2);
  WriteSongImage(large, kEvents);
  const long imageKiB = static_cast<long>(fs::file_size(large) / 1024);
  const long eventsKiB = 16L * kEvents / 1024;

  auto render = [&](const fs::path& song) {
    const ProgramRun run = RunProgram(
        LN_RENDER_TOOL,
        {"--bundle", LN_TEST_BUNDLE, "--beats", "1", "-o", (temp.path / "out.mid").string(), song.string()}, temp.path);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.peakKiB;
  };
  const long smallPeak = render(small);
  const long largePeak = render(large);
  constexpr long kSlackKiB = 1024; // small allocations and page rounding, far below one more copy
  EXPECT_LE(largePeak - smallPeak, 2 * imageKiB + eventsKiB + kSlackKiB)
      << "peak " << largePeak << " KiB against " << smallPeak << " KiB for a two-event song";
  EXPECT_LE(largePeak, 45 * 1024) << "KiB";
}

} // namespace
