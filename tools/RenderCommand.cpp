/*
 * Takes a command line through to a MIDI file and an exit status. Arguments become a render
 * request with its song paths and output path, each path is loaded into a song of that request,
 * and the render's events are converted to file bytes and written. The summary and the warnings
 * come after the file is on disk. Bad usage is caught before a song is opened, and a failing song
 * or render ends the command before the output file is touched.
 */
#include "RenderCommand.h"

#include "CommandLine.h"
#include "MidiFile.h"
#include "SongJson.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <sstream>

namespace
{

// Splits at the first colon, so "4:20" gives 4 and 20, and any further colon is left in the second
// part for ParseNumber to judge. When the second part fails, `first` may already have been
// changed, so callers must not use the values after false.
bool ParsePair(const std::string& text, double& first, double& second)
{
  size_t colon = text.find(':');
  return colon != std::string::npos && ParseNumber(text.substr(0, colon), first) &&
         ParseNumber(text.substr(colon + 1), second);
}

// Empty items are dropped: "a,,b" gives "a" and "b", and a text of commas alone gives an empty
// list. After the last item `start` becomes size + 1, which ends the loop.
std::vector<std::string> SplitList(const std::string& text)
{
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size())
  {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos)
      comma = text.size();
    if (comma > start)
      items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix. The comparison is case-sensitive.
bool EndsWith(const std::string& text, const std::string& suffix)
{
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file is the normal way out, so only a bad stream counts as a read
  // failure. An empty file succeeds with no bytes.
  return !in.bad();
}

} // namespace

std::string RenderUsage()
{
  return "usage: lyranexus-render [options] SONG\n"
         "Renders a song through the LyranexusVST plug-in as a DAW would play it and writes the\n"
         "MIDI it sends as a Standard MIDI File. SONG is a JSON song (.json) or a song image.\n"
         "  -o, --output FILE      MIDI file to write (default: the song's name with .mid)\n"
         "  --bundle PATH          the LyranexusVST.vst3 bundle (default: $LYRANEXUS_BUNDLE or the built one)\n"
         "  --tempo BPM            host tempo, beats per minute (default 120)\n"
         "  --rate HZ              sample rate (default 48000)\n"
         "  --block FRAMES         process block size (default 512)\n"
         "  --64                   64-bit processing (default 32-bit)\n"
         "  --start BEAT           host position at the start (default 0)\n"
         "  --beats N | --bars N   rendered time (default: the song's length; 4 beats to the bar)\n"
         "  --loop START:END       host loop range in beats\n"
         "  --stop-after BEATS     the host stops after this much rendered time\n"
         "  --jump AFTER:TO        after AFTER beats the host position jumps to TO (repeatable)\n"
         "  --songs A,B,...        songs loaded one after the other during the render\n"
         "  --swap-every BEATS     time between song changes (default: the render shared evenly)\n"
         "  --position-grid N      the host rounds its reported position to 1/N beat (Ardour: 1920)\n"
         "  --jitter BEATS         the reported position is off by up to BEATS (below 0.02) while playing on\n"
         "  --no-run-loop          a host that offers no run loop (the plug-in gets no idle ticks)\n"
         "  --no-song-loop         the plug-in's song loop (\"boucle\") off\n"
         "  --no-final-stop        end without the host's stop (notes may be left sounding)\n"
         "  -h, --help             this text\n"
         "A value follows its option (--tempo 90) or an \"=\" (--tempo=90); \"--\" ends the options.\n";
}

// Options are applied in the order given: a repeated single value overrides the earlier one, while
// --jump and --songs add to their lists. Range checks that concern the render as a whole wait
// until every option is in.
RenderCommand ParseRenderCommand(const std::vector<std::string>& args, const std::string& defaultBundle)
{
  static constexpr OptionSpec kOptions[] = {
      {"--output", "-o", "a file name"},
      {"--bundle", "", "a path"},
      {"--tempo", "", "a number"},
      {"--rate", "", "a number"},
      {"--block", "", "a number"},
      {"--64", "", ""},
      {"--start", "", "a number"},
      {"--beats", "", "a number"},
      {"--bars", "", "a number"},
      {"--loop", "", "START:END in beats"},
      {"--stop-after", "", "a number"},
      {"--jump", "", "AFTER:TO in beats"},
      {"--songs", "", "a comma-separated list of song files"},
      {"--swap-every", "", "a number"},
      {"--position-grid", "", "a number"},
      {"--jitter", "", "a number"},
      {"--no-run-loop", "", ""},
      {"--no-song-loop", "", ""},
      {"--no-final-stop", "", ""},
  };
  RenderCommand c;
  RenderRequest& r = c.request;
  // An empty variable counts as unset. Either choice is only a starting value, which --bundle
  // replaces further down.
  if (const char* env = std::getenv("LYRANEXUS_BUNDLE"); env != nullptr && *env != '\0')
    r.bundlePath = env;
  else
    r.bundlePath = defaultBundle;

  auto bad = [&](const std::string& message) {
    c.ok = false;
    c.error = message;
    return c;
  };
  const CommandLine line = ParseCommandLine(args, kOptions);
  if (!line.ok)
    return bad(line.error);
  // Help returns before option values are read and before a song is required, so it works without
  // one.
  if (line.help)
  {
    c.help = true;
    c.ok = true;
    return c;
  }
  for (const GivenOption& option : line.options)
  {
    const std::string_view a = option.name;
    const std::string& v = option.value;
    const std::string name(a);
    double x = 0.0, y = 0.0;
    if (a == "--output")
    {
      if (v.empty())
        return bad("--output needs a file name");
      c.outputPath = v;
    }
    else if (a == "--bundle")
    {
      if (v.empty())
        return bad("--bundle needs a path");
      r.bundlePath = v;
    }
    else if (a == "--tempo" || a == "--rate" || a == "--start" || a == "--beats" || a == "--bars" ||
             a == "--stop-after" || a == "--swap-every" || a == "--block" || a == "--position-grid" || a == "--jitter")
    {
      // These options share one number check. A new numeric option needs its name in the table and
      // in the condition above, and its own branch below, or it would end in the last else and set
      // the block size.
      if (!ParseNumber(v, x))
        return bad(name + " needs a number, not \"" + v + "\"");
      if (a == "--tempo")
        r.tempo = x;
      else if (a == "--rate")
        r.sampleRate = x;
      else if (a == "--start")
        r.startBeat = x;
      else if (a == "--position-grid")
        r.positionGrid = x;
      else if (a == "--jitter")
        r.positionJitter = x;
      else if (a == "--beats" || a == "--bars")
      {
        if (x <= 0.0)
          return bad(name + " must be more than 0");
        // A bar is four beats, so --bars 2 gives 8. Both options write the same field, and the
        // later one wins.
        r.beats = a == "--bars" ? x * 4.0 : x;
        c.beatsGiven = true;
      }
      else if (a == "--stop-after")
      {
        // Zero is allowed: the host's transport is then stopped before the first block.
        if (x < 0.0)
          return bad("--stop-after must be 0 or more");
        r.stopAfterBeats = x;
      }
      else if (a == "--swap-every")
      {
        if (x <= 0.0)
          return bad("--swap-every must be more than 0");
        r.swapEveryBeats = x;
      }
      else
      {
        if (x != std::floor(x))
          return bad("--block needs a whole number of frames");
        // The range is tested before the cast because converting a double that does not fit an
        // int32_t is undefined. The 0 stands for any such value and fails the block size check.
        r.blockSize = x >= 1.0 && x <= 65536.0 ? static_cast<int32_t>(x) : 0; // out of range: refused below
      }
    }
    else if (a == "--64")
      r.use64Bit = true;
    else if (a == "--loop")
    {
      // Only the form is checked here; whether the end lies far enough after the start depends on
      // tempo and rate, which later options may still change.
      if (!ParsePair(v, x, y))
        return bad("--loop needs START:END in beats");
      r.hostLoop = true;
      r.loopStart = x;
      r.loopEnd = y;
    }
    else if (a == "--jump")
    {
      // AFTER counts rendered time and cannot be negative. Jumps may be given in any order, since
      // the render sorts them by time.
      if (!ParsePair(v, x, y) || x < 0.0)
        return bad("--jump needs AFTER:TO in beats");
      r.jumps.push_back({x, y});
    }
    else if (a == "--songs")
    {
      if (SplitList(v).empty())
        return bad("--songs needs a comma-separated list of song files");
      for (std::string& s : SplitList(v))
        c.songPaths.push_back(s);
    }
    else if (a == "--no-run-loop")
      r.runLoop = false;
    else if (a == "--no-song-loop")
      r.loopSong = false;
    else if (a == "--no-final-stop")
      r.stopAtEnd = false;
  }
  // Songs from --songs come before the operands wherever they stood on the line: "c.json --songs
  // a.json,b.json" loads a, b, then c. The first one matters most, as it supplies the default
  // output name and render length.
  c.songPaths.insert(c.songPaths.end(), line.operands.begin(), line.operands.end());
  if (c.songPaths.empty())
    return bad("no song given");
  // Every value out of range is bad usage, like a malformed one.
  if (std::string problem = CheckRenderSettings(r); !problem.empty())
    return bad(problem);
  // Only the file name is kept, so songs/a.json gives a.mid in the current directory, not beside
  // the song.
  if (c.outputPath.empty())
    c.outputPath = std::filesystem::path(c.songPaths[0]).filename().replace_extension(".mid").string();
  c.ok = true;
  return c;
}

// The name decides the format. A song image stays in its file and just the path is recorded, so
// the file must remain readable until the render is over; a JSON song is converted into an image
// held in memory.
bool LoadSong(const std::string& path, RenderSong& song, std::string& error)
{
  song.name = path;
  if (!EndsWith(path, ".json"))
  {
    // A song image is read as the plug-in loads it; its header is checked now.
    song.imageFile = path;
    double length = 0.0;
    error = CheckSong(song, length);
    return error.empty();
  }
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes))
  {
    error = path + ": cannot read the song file";
    return false;
  }
  SongConversion converted =
      ConvertSongJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!converted.ok)
  {
    error = path + ": " + converted.error;
    return false;
  }
  song.image = std::move(converted.image);
  return true;
}

// Seconds and beats are computed from rendered samples: at 48000 Hz and 120 bpm, sample 48000 is 1
// s and beat 2. These beats count from the start of the render, so --start, loops and jumps do not
// show in them.
void PrintSummary(std::ostream& out, const RenderCommand& command, const RenderResult& result)
{
  const RenderRequest& r = command.request;
  const RenderSummary& s = result.summary;
  auto seconds = [&](int64_t sample) { return static_cast<double>(sample) / r.sampleRate; };
  auto beats = [&](int64_t sample) { return seconds(sample) * r.tempo / 60.0; };
  out << std::fixed << std::setprecision(3);
  out << "rendered: " << r.beats << " beats at " << r.tempo << " bpm, " << r.sampleRate << " Hz, " << r.blockSize
      << "-frame blocks, " << (r.use64Bit ? 64 : 32) << "-bit\n";
  out << "blocks: " << s.blocks << ", samples: " << s.samples << " (" << seconds(s.samples) << " s)\n";
  out << "events: " << s.noteOns << " note-on, " << s.noteOffs << " note-off, " << s.sustainChanges
      << " sustain pedal, " << s.otherEvents << " other\n";
  if (result.events.empty())
    out << "first event: none\nlast event: none\n";
  else
  {
    int64_t first = result.events.front().sample, last = result.events.back().sample;
    out << "first event: sample " << first << " (" << seconds(first) << " s, beat " << beats(first) << ")\n";
    out << "last event: sample " << last << " (" << seconds(last) << " s, beat " << beats(last) << ")\n";
  }
  out << "songs loaded: " << s.songsLoaded << ", idle timer ticks: " << s.timerTicks << "\n";
  out << "notes still sounding: " << s.notesSounding << (r.stopAtEnd ? " (after the host's stop)" : "") << "\n";
}

// Problems are reported on `err`, while the help and summary go to `out`.
int RunRenderCommand(const std::vector<std::string>& args, const std::string& defaultBundle, std::ostream& out,
                     std::ostream& err)
{
  RenderCommand command = ParseRenderCommand(args, defaultBundle);
  if (!command.ok)
  {
    return ReportBadUsage(err, "lyranexus-render", command.error);
  }
  if (command.help)
  {
    out << RenderUsage();
    return kExitOk;
  }
  for (const std::string& path : command.songPaths)
  {
    RenderSong song;
    std::string error;
    if (!LoadSong(path, song, error))
    {
      err << "lyranexus-render: " << error << "\n";
      return kExitRenderFailed;
    }
    command.request.songs.push_back(std::move(song));
  }
  if (!command.beatsGiven)
  {
    double length = 0.0;
    // The returned problem can be ignored here: on failure `length` stays 0, the fallback of 16
    // beats applies, and Render checks every song again and reports it. Render also repeats the
    // settings check, which covers a length taken from the song.
    CheckSong(command.request.songs[0], length);
    command.request.beats = length > 0.0 ? length : 16.0;
  }

  RenderResult result = Render(command.request);
  if (!result.ok)
  {
    err << "lyranexus-render: " << result.error << "\n";
    return kExitRenderFailed;
  }
  // Tempo and rate must be those of the render, or the ticks would no longer match its beats.
  std::vector<uint8_t> file = BuildMidiFile(result.events, command.request.tempo, command.request.sampleRate);
  std::ofstream midi(command.outputPath, std::ios::binary | std::ios::trunc);
  midi.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Closing flushes what is still buffered, so the single test after it covers a failed open,
  // write or flush.
  midi.close();
  if (!midi)
  {
    err << "lyranexus-render: cannot write " << command.outputPath << "\n";
    return kExitRenderFailed;
  }
  PrintSummary(out, command, result);
  // With an error code the call reports failure without throwing a filesystem error, and the path
  // is then printed as given.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(command.outputPath, ec);
  out << "midi file: " << (ec ? command.outputPath : absolute.string()) << "\n";
  if (result.summary.eventListOverflow)
    err << "lyranexus-render: a block sent more events than the host's list holds; some were lost\n";
  // Sounding notes count as a failure only if the host's stop was sent; with --no-final-stop they
  // are expected. The MIDI file has been written by then and stays in place.
  if (command.request.stopAtEnd && result.summary.notesSounding > 0)
  {
    err << "lyranexus-render: " << result.summary.notesSounding << " notes still sound after the host's stop\n";
    return kExitStuckNotes;
  }
  return kExitOk;
}
