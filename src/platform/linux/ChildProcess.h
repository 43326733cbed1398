#pragma once
// Starting a program directly from an argument vector (posix_spawnp: no
// shell, looked up on PATH) with none of the host's descriptors beyond the
// standard three, and collecting its exit status.

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::linuxos
{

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
