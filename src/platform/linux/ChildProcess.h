#pragma once
// Starting programs directly from an argument vector (posix_spawn: no shell)
// with a clean signal state, and collecting their exit status.

#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::linuxos
{

// How Spawn starts a child, beyond its arguments.
struct SpawnSettings
{
  // The child's descriptors (opens, dup2s, closes); null: the parent's as they are.
  const posix_spawn_file_actions_t* fileActions = nullptr;
  // Look a name without a slash up on PATH.
  bool searchPath = true;
  // Lead a process group of its own, so that one signal also ends its helpers.
  bool ownProcessGroup = false;
  // The child's environment ("NAME=value" texts); null: the host's own.
  const std::vector<std::string>* environment = nullptr;
};

// Starts a program with an empty signal mask and every signal at its default
// disposition: what the host blocks or ignores on its own thread would
// otherwise stay blocked or ignored in the child, which then could not be
// stopped or would not notice its pipes closing. The child's id, or -1.
// `environment`: "NAME=value" entries set for the child on top of the
// settings' environment (or the host's own).
pid_t Spawn(const std::vector<std::string>& arguments, const SpawnSettings& settings,
            const std::vector<std::string>& environment = {});

// Spawn, looked up on PATH, with none of the host's descriptors beyond the
// standard three.
// The child's process id, or -1 when it could not be started. With
// `output`, the child's standard output is a pipe whose reading end is
// stored there (the caller closes it).
pid_t StartProgram(const std::vector<std::string>& arguments, int* output = nullptr);

// Everything the descriptor gives until its end; closes it.
std::string ReadAll(int descriptor);

// Waits for the child and gives its exit code; -1 when it did not exit
// normally or was already reaped by someone else.
int WaitForExit(pid_t child);

// Whether an executable of that name is on PATH.
bool IsOnPath(const std::string& program);

} // namespace platform::linuxos
