/*
 * Turns the monotonic clock's seconds and nanoseconds into whole milliseconds: 2 s and 345678901
 * ns give 2345.
 */
#include "platform/linux/LinuxClock.h"

#include <time.h>

namespace platform::linuxos
{

std::uint64_t LinuxClock::TickCount()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

} // namespace platform::linuxos
