#pragma once
// The host's frame for the plug-in tests on the simulated platform.

#include "platform/sim/Simulation.h"

#include <cstdint>

namespace coretest
{
// A visible top-level window standing for the host's frame.
inline platform::WindowHandle MakeHostFrame(platform::sim::Simulation& sim, int32_t width, int32_t height)
{
  return sim.windows.CreateHostWindow(width, height);
}
} // namespace coretest
