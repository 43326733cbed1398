// lyranexus-song: converts a JSON song to the song image the plug-in plays,
// or to the plug-in's whole state as a host saves it in a project.

#include "CommandLine.h"
#include "HostState.h"
#include "SongJson.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

const char kUsage[] = "usage: lyranexus-song SONG.json IMAGE\n"
                      "       lyranexus-song --state [--no-song-loop] [--no-sync] SONG.json STATE\n"
                      "Converts a JSON song (notes and pedal holds in beats) to a song image, or with --state to\n"
                      "the plug-in's state as a host stores it in a project (the song and the settings).\n"
                      "  --state          write the plug-in's state instead of the song image\n"
                      "  --no-song-loop   the state's song loop (\"boucle\") off\n"
                      "  --no-sync        the state's \"sync\" to the host's transport off\n"
                      "  -h, --help       this text\n";

// The loop in main matches these names by string and has no final else, so a name added here needs
// a branch there or it does nothing.
constexpr OptionSpec kOptions[] = {{"--state", "", ""}, {"--no-song-loop", "", ""}, {"--no-sync", "", ""}};

} // namespace

int main(int argc, char** argv)
{
  const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), kOptions);
  if (!line.ok)
    return ReportBadUsage(std::cerr, "lyranexus-song", line.error);
  // Handled before the operand count is checked, so --help works without any file names.
  if (line.help)
  {
    std::cout << kUsage;
    return 0;
  }
  bool state = false;
  HostStateOptions options;
  for (const GivenOption& option : line.options)
  {
    if (option.name == "--state")
      state = true;
    else if (option.name == "--no-song-loop")
      options.loopSong = false;
    else if (option.name == "--no-sync")
      options.syncToHost = false;
  }
  // The two settings reach the output only through BuildHostState, so a plain image would silently
  // drop them. Testing after the loop lets the options come in any order: "--no-sync --state"
  // passes, "--no-sync" alone does not.
  if (!state && (!options.loopSong || !options.syncToHost))
    return ReportBadUsage(std::cerr, "lyranexus-song", "--no-song-loop and --no-sync go with --state");
  if (line.operands.size() != 2)
    return ReportBadUsage(std::cerr, "lyranexus-song", "needs two files, the JSON song and the file to write");
  const std::vector<std::string>& args = line.operands;
  std::ifstream in(args[0], std::ios::binary);
  if (!in)
  {
    std::cerr << "lyranexus-song: cannot read " << args[0] << "\n";
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SongConversion song = ConvertSongJson(text);
  if (!song.ok)
  {
    std::cerr << "lyranexus-song: " << args[0] << ": " << song.error << "\n";
    return 1;
  }
  // The output is opened only after the conversion has succeeded, so a song with errors leaves an
  // existing file as it was.
  const std::vector<uint8_t> bytes = state ? BuildHostState(song.image, options) : song.image;
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a late write failure such as a full disk shows in the
  // test below. A failed open also leaves the stream in a failed state, so one test covers
  // opening, writing and closing.
  out.close();
  if (!out)
  {
    std::cerr << "lyranexus-song: cannot write " << args[1] << "\n";
    return 1;
  }
  // The counts come from the converted song, not from the bytes written, so they read the same
  // with or without --state.
  std::cout << args[1] << ": " << song.records.size() << " events, " << song.length << " beats\n";
  return 0;
}
