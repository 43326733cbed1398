#pragma once
// The command line of the project's tools, read the same way by each: options
// with a long name and maybe a short one, some taking a value (the next
// argument, or after "=" on the long name), "--" ending the options, "-h" and
// "--help" anywhere before it, the other arguments operands in order. A
// mistake is one line naming the option at fault; the tools print it with a
// pointer to --help and exit with status 2.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct OptionSpec
{
  std::string_view name;      // the long name, "--tempo"
  std::string_view shortName; // "-o", or empty
  std::string_view value;     // what the value is, for messages ("a number"); empty: a switch
};

struct GivenOption
{
  std::string_view name; // the long name, whichever name was given
  std::string value;
};

struct CommandLine
{
  bool ok = false;
  bool help = false; // -h or --help: nothing else is looked at
  std::string error;
  std::vector<GivenOption> options; // in the order given
  std::vector<std::string> operands;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const OptionSpec> specs);

// A finite number, the whole text.
bool ParseNumber(std::string_view text, double& out);

inline constexpr int kExitBadUsage = 2;

// Writes "tool: message; see --help" as one line and returns kExitBadUsage.
int ReportBadUsage(std::ostream& err, std::string_view tool, std::string_view message);
