// A host that calls exit() with the plug-in loaded and an instance alive, as
// Steinberg's editorhost does on its error paths: the host's own objects
// (constructed before the module was loaded) are destroyed after the
// module's, and release the instance and unload the module from there. The
// process must still end with the host's status and its buffered output.

#include "LoadedPlugin.h"

#include "fixtures/ChildOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A host that never lets go of an instance keeps it here: still reachable from
// a global at exit, so LeakSanitizer has no leak to report.
LoadedPlugin* volatile keptAtExit = nullptr;

const char* const kBundle = LN_TEST_BUNDLE;

using childoutput::ChildRun;
using childoutput::RunInChild;

TEST(ModuleExit, ExitWithAnInstanceAliveEndsCleanly)
{
  struct Case
  {
    const char* name;
    bool withRunLoop;
    bool hostReleasesAtExit;
  };
  const Case cases[] = {
      {"run loop, released by the host's static", true, true},
      {"no run loop, released by the host's static", false, true},
      {"run loop, never released", true, false},
  };
  for (const Case& c : cases)
  {
    const ChildRun run = RunInChild([&c] {
      // The host's object outlives the module's statics, as a host's global does.
      static std::unique_ptr<LoadedPlugin> held;
      std::string error;
      held = LoadedPlugin::Load(kBundle, c.withRunLoop, error);
      if (!held)
      {
        std::printf("load failed: %s\n", error.c_str());
        std::exit(3);
      }
      held->Start();
      if (!c.hostReleasesAtExit)
      {
        keptAtExit = held.release();
      }
      std::printf("instance alive, calling exit\n"); // buffered: a pipe
      std::exit(0);
    });
    EXPECT_TRUE(WIFEXITED(run.status)) << c.name << ": ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1, 0) << c.name;
    EXPECT_EQ(run.output, "instance alive, calling exit\n") << c.name;
  }
}

} // namespace
