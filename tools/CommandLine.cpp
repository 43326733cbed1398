/*
 * Turns an argument list into options and operands in a single pass, checking each option against
 * the caller's specs and stopping at the first mistake or help request. The result counts as good
 * only when ok is set. The other two functions help tools check numeric values and report
 * mistakes.
 */
#include "CommandLine.h"

#include <charconv>
#include <cmath>
#include <ostream>

CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const OptionSpec> specs)
{
  CommandLine line;
  auto bad = [&](std::string message) {
    line.ok = false;
    line.error = std::move(message);
    return line;
  };
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i)
  {
    const std::string& a = args[i];
    // A lone "-" is an operand, as for most tools.
    if (optionsEnded || a.size() < 2 || a[0] != '-')
    {
      line.operands.push_back(a);
      continue;
    }
    if (a == "--")
    {
      optionsEnded = true;
      continue;
    }
    if (a == "-h" || a == "--help")
    {
      // A mistake further left has already been returned. A "--help" that follows an option
      // needing a value is taken as that value and never gets here.
      line.help = true;
      line.ok = true;
      return line;
    }
    // Only long names are split: "--tempo=120" gives "--tempo" and "120", while "-o=x" is looked
    // up whole.
    const size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string_view name = std::string_view(a).substr(0, equals);
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs)
      if (name == s.name || (!s.shortName.empty() && name == s.shortName))
        spec = &s;
    if (spec == nullptr)
      return bad("unknown option " + std::string(name));

    // The name is a view of the spec's text, which must outlive the result.
    GivenOption given{spec->name, {}};
    if (spec->value.empty())
    {
      if (equals != std::string::npos)
        return bad(std::string(spec->name) + " takes no value");
    }
    else if (equals != std::string::npos)
      given.value = a.substr(equals + 1);
    else if (i + 1 < args.size())
      given.value = args[++i]; // taken as it is, "-2" included
    else
      return bad(std::string(name) + " needs " + std::string(spec->value));
    line.options.push_back(std::move(given));
  }
  line.ok = true;
  return line;
}

bool ParseNumber(std::string_view text, double& out)
{
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // "12x" fails because parsing stops before the end, "inf" because it is not finite. In that last
  // case out has already been written.
  return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(out);
}

int ReportBadUsage(std::ostream& err, std::string_view tool, std::string_view message)
{
  err << tool << ": " << message << "; see --help\n";
  return kExitBadUsage;
}
