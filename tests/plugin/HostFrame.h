#pragma once
// The host's frame for the plug-in tests on the simulated platform.

#include "platform/WindowSystem.h"
#include "platform/sim/Simulation.h"

#include <cstdint>

namespace coretest
{
// A visible top-level window standing for the host's frame.
inline platform::WindowHandle MakeHostFrame(platform::sim::Simulation& sim, int32_t width, int32_t height)
{
  platform::WindowClass frameClass;
  frameClass.name = "TestHostFrame";
  frameClass.procedure = [](platform::WindowHandle w, std::uint32_t m, platform::WParam wp, platform::LParam lp) {
    return platform::Windows().DefaultProc(w, m, wp, lp);
  };
  sim.windows.RegisterWindowClass(frameClass);
  platform::WindowSpec spec;
  spec.className = "TestHostFrame";
  spec.style = platform::kWsPopup | platform::kWsVisible;
  spec.width = width;
  spec.height = height;
  return sim.windows.Create(spec);
}
} // namespace coretest
