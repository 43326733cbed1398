/*
 * Launches child processes through posix_spawn and collects their output and exit status.
 * StartProgram prepares the pipe and descriptor actions, then hands over to Spawn, which builds
 * the argument and environment arrays and resets the signal state. A caller that captures output
 * should drain it with ReadAll before calling WaitForExit, since a child blocked on a full pipe
 * never exits. Failures come back as -1 or as shorter text, not as exceptions.
 */
#include "platform/linux/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::linuxos
{

pid_t Spawn(const std::vector<std::string>& arguments, const SpawnSettings& settings,
            const std::vector<std::string>& environment)
{
  if (arguments.empty())
    return -1;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // The array borrows each string's buffer, so the arguments must stay unchanged until the spawn
  // call returns.
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0)
    return -1;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // The mask and default set stored above take effect only when their flags are set.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (settings.ownProcessGroup)
  {
    // Group 0 makes the child's own process id the group id.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  // The base environment (the settings' or the host's own), with the
  // overlay's entries in place of their names'.
  std::vector<char*> base;
  if (settings.environment != nullptr)
  {
    for (const std::string& entry : *settings.environment)
      base.push_back(const_cast<char*>(entry.c_str()));
    // The null end lets the loop below walk this list and environ alike.
    base.push_back(nullptr);
  }
  std::vector<char*> envp;
  for (const std::string& entry : environment)
    envp.push_back(const_cast<char*>(entry.c_str()));
  for (char** variable = settings.environment != nullptr ? base.data() : environ;
       variable != nullptr && *variable != nullptr; ++variable)
  {
    // The name must match up to the equals sign: an overlay entry "PATHEXT=x" shares the first
    // four characters of "PATH=/bin", but has 'E' at index 4, so PATH is kept.
    const std::string_view name(*variable, std::strcspn(*variable, "="));
    bool replaced = false;
    for (const std::string& entry : environment)
      replaced = replaced ||
                 (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=');
    if (!replaced)
      envp.push_back(*variable);
  }
  envp.push_back(nullptr);
  pid_t child = -1;
  const int result = settings.searchPath
                         ? posix_spawnp(&child, argv[0], settings.fileActions, &attributes, argv.data(), envp.data())
                         : posix_spawn(&child, argv[0], settings.fileActions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  return result == 0 ? child : -1;
}

pid_t StartProgram(const std::vector<std::string>& arguments, int* output)
{
  if (arguments.empty())
    return -1;
  int pipeEnds[2] = {-1, -1};
  if (output != nullptr && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
    return -1;

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0)
  {
    if (output != nullptr)
    {
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
    }
    return -1;
  }
  // The duplicate on standard output does not inherit close-on-exec, so it survives into the
  // program.
  if (output != nullptr)
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  // Hosts leave descriptors open without close-on-exec: the child gets none of them.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const pid_t child = Spawn(arguments, {.fileActions = &actions});
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its writing end, or ReadAll would never see the end of the output.
  if (output != nullptr)
  {
    ::close(pipeEnds[1]);
    if (child > 0)
      *output = pipeEnds[0];
    else
      ::close(pipeEnds[0]);
  }
  return child;
}

std::string ReadAll(int descriptor)
{
  std::string text;
  char buffer[4096];
  for (;;)
  {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    // An interrupted read is retried; any other error ends the loop and keeps the text so far.
    if (got > 0)
      text.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
      break;
  }
  ::close(descriptor);
  return text;
}

int WaitForExit(pid_t child)
{
  int status = 0;
  pid_t done = -1;
  do
    done = ::waitpid(child, &status, 0);
  while (done < 0 && errno == EINTR);
  if (done != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

bool IsOnPath(const std::string& program)
{
  const char* path = std::getenv("PATH");
  if (path == nullptr || program.empty() || program.find('/') != std::string::npos)
    return false;
  const std::string folders = path;
  std::size_t start = 0;
  // Reaching the size itself still counts, so a trailing colon gives one last empty entry: "/bin:"
  // has size 5, and start 5 yields the current folder.
  while (start <= folders.size())
  {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : std::string(".");
    if (::access((folder + "/" + program).c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

} // namespace platform::linuxos
