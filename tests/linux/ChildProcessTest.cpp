#include "platform/linux/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <sstream>
#include <string>

namespace
{

using namespace platform::linuxos;

// Blocks SIGUSR1 on this thread and ignores SIGTERM for the scope, as a host
// may do before it calls into the plug-in.
class HostSignalState
{
public:
  HostSignalState()
  {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &previousTerm);
  }
  ~HostSignalState()
  {
    sigaction(SIGTERM, &previousTerm, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  }
  HostSignalState(const HostSignalState&) = delete;
  HostSignalState& operator=(const HostSignalState&) = delete;

private:
  sigset_t previousMask;
  struct sigaction previousTerm = {};
};

// The hexadecimal signal set of one "Name:" line of /proc/<pid>/status.
std::uint64_t SignalSet(const std::string& status, const std::string& name)
{
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + ":", 0) == 0)
      return std::stoull(line.substr(name.size() + 1), nullptr, 16);
  ADD_FAILURE() << name << " missing from:\n" << status;
  return ~std::uint64_t{0};
}

constexpr std::uint64_t Bit(int signal)
{
  return std::uint64_t{1} << (signal - 1);
}

TEST(ChildProcessTest, AChildStartsWithNoBlockedOrIgnoredSignals)
{
  std::string status;
  int exitCode = -1;
  {
    HostSignalState host;
    int output = -1;
    // exec: the status read is the started process's own, not that of a shell
    // that blocks signals while it waits for its command.
    const pid_t child = StartProgram({"/bin/sh", "-c", "exec cat /proc/self/status"}, &output);
    ASSERT_GT(child, 0);
    status = ReadAll(output);
    exitCode = WaitForExit(child);
  }
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(SignalSet(status, "SigBlk") & Bit(SIGUSR1), 0u) << "the host's mask is not inherited";
  EXPECT_EQ(SignalSet(status, "SigIgn") & Bit(SIGTERM), 0u) << "ignored signals are back at their default";
}

} // namespace
