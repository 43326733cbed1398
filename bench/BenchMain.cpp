// Runs the benchmarks, then prints the ratios the performance targets are
// stated in: process cost from 100 to 1,000,000 song events (target 1.3x),
// DecodeSong against memcpy (3x), base64 against memcpy (4x); and the worst
// block of a hostile song against the block's real time (under 1 %).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{

class RatioReporter : public benchmark::ConsoleReporter
{
public:
  std::map<std::string, double> seconds;    // CPU time per iteration: steadier on a shared machine
  std::map<std::string, double> worstShare; // the hostile songs' worst block, % of its real time

  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
      {
        seconds[run.benchmark_name()] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
        if (auto it = run.counters.find("worst % of real time"); it != run.counters.end())
          worstShare[run.benchmark_name()] = it->second.value;
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintRatio(const RatioReporter& r, const char* what, const std::string& a, const std::string& b, double target)
{
  auto x = r.seconds.find(a), y = r.seconds.find(b);
  if (x == r.seconds.end() || y == r.seconds.end() || y->second <= 0.0)
    return;
  double ratio = x->second / y->second;
  std::printf("%-44s %6.2fx  (target %.1fx: %s)\n", what, ratio, target, ratio <= target ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios\n");
  PrintRatio(reporter, "process, 1,000,000 vs 100 song events", "BM_Process/1000000", "BM_Process/100", 1.3);
  PrintRatio(reporter, "DecodeSong of 1,000,000 events vs memcpy", "BM_DecodeSong", "BM_MemcpySong", 3.0);
  PrintRatio(reporter, "base64 encode of 1 MiB vs memcpy", "BM_Base64Encode", "BM_Memcpy1MiB", 4.0);
  PrintRatio(reporter, "base64 decode of 1 MiB vs memcpy", "BM_Base64Decode", "BM_Memcpy1MiB", 4.0);
  for (const auto& [name, share] : reporter.worstShare)
    std::printf("%-44s %6.3f%% of its real time (target under 1%%: %s)\n", name.c_str(), share,
                share < 1.0 ? "met" : "NOT met");
  return 0;
}
