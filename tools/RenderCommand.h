#pragma once
// The lyranexus-render command line: options, loading songs (JSON songs are
// converted, song images checked), running the render, writing the MIDI
// file and printing the summary.

#include "CommandLine.h"
#include "RenderHost.h"

#include <iosfwd>
#include <string>
#include <vector>

struct RenderCommand
{
  bool ok = false;
  bool help = false;
  std::string error;
  RenderRequest request;
  std::vector<std::string> songPaths;
  std::string outputPath;
  bool beatsGiven = false; // else the render lasts as long as the first song
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRenderFailed = 1; // bundle, song or plug-in trouble
inline constexpr int kExitBadOptions = kExitBadUsage;
inline constexpr int kExitStuckNotes = 3; // notes left sounding after the final stop

// `defaultBundle` is used when neither --bundle nor LYRANEXUS_BUNDLE names one.
RenderCommand ParseRenderCommand(const std::vector<std::string>& args, const std::string& defaultBundle);

// A song file: a JSON song (by its ".json" name) or a song image.
bool LoadSong(const std::string& path, RenderSong& song, std::string& error);

std::string RenderUsage();

// Writes the summary of a finished render.
void PrintSummary(std::ostream& out, const RenderCommand& command, const RenderResult& result);

// The whole command; returns the exit status.
int RunRenderCommand(const std::vector<std::string>& args, const std::string& defaultBundle, std::ostream& out,
                     std::ostream& err);
