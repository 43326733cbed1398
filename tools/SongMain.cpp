// lyranexus-song: converts a JSON song to the song image the plug-in plays.

#include "SongJson.h"

#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::cerr << "usage: lyranexus-song SONG.json IMAGE\n"
                 "Converts a JSON song (notes and pedal holds in beats) to a song image.\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in)
  {
    std::cerr << "lyranexus-song: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SongConversion song = ConvertSongJson(text);
  if (!song.ok)
  {
    std::cerr << "lyranexus-song: " << argv[1] << ": " << song.error << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(song.image.data()), static_cast<std::streamsize>(song.image.size()));
  out.close();
  if (!out)
  {
    std::cerr << "lyranexus-song: cannot write " << argv[2] << "\n";
    return 1;
  }
  std::cout << argv[2] << ": " << song.records.size() << " events, " << song.length << " beats\n";
  return 0;
}
