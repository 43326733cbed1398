// lyranexus-song: converts a JSON song to the song image the plug-in plays,
// or to the plug-in's whole state as a host saves it in a project.

#include "HostState.h"
#include "SongJson.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  std::vector<std::string> args(argv + 1, argv + argc);
  bool state = false;
  HostStateOptions options;
  while (!args.empty() && args.front().rfind("--", 0) == 0)
  {
    if (args.front() == "--state")
      state = true;
    else if (args.front() == "--no-song-loop")
      options.loopSong = false;
    else if (args.front() == "--no-sync")
      options.syncToHost = false;
    else
      break;
    args.erase(args.begin());
  }
  if (args.size() != 2 || (!state && (!options.loopSong || !options.syncToHost)))
  {
    std::cerr << "usage: lyranexus-song SONG.json IMAGE\n"
                 "       lyranexus-song --state [--no-song-loop] [--no-sync] SONG.json STATE\n"
                 "Converts a JSON song (notes and pedal holds in beats) to a song image, or with --state to\n"
                 "the plug-in's state as a host stores it in a project (the song and the settings).\n";
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in)
  {
    std::cerr << "lyranexus-song: cannot read " << args[0] << "\n";
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SongConversion song = ConvertSongJson(text);
  if (!song.ok)
  {
    std::cerr << "lyranexus-song: " << args[0] << ": " << song.error << "\n";
    return 1;
  }
  const std::vector<uint8_t> bytes = state ? BuildHostState(song.image, options) : song.image;
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
  {
    std::cerr << "lyranexus-song: cannot write " << args[1] << "\n";
    return 1;
  }
  std::cout << args[1] << ": " << song.records.size() << " events, " << song.length << " beats\n";
  return 0;
}
