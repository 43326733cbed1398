// The shipped plug-in through its VST3 interfaces on three threads at once,
// as hosts do it: the processing thread runs blocks (with bypass changes), a
// second thread saves and loads the project, and the UI thread sizes the view
// and delivers page messages. Run under ThreadSanitizer (LN_SANITIZE=thread),
// where a data race between them fails the test.

#include "Vst3TestSupport.h"

#include "plugin/LyranexusVST.h"
#include "plugin/SongImage.h"

#include <atomic>
#include <thread>

using namespace vst3test;
using namespace Steinberg;

namespace
{

bool SendToPlugin(LyranexusVST& plugin, int32_t tag, const std::string& text)
{
  return plugin.ReceiveUiMessage(tag, -1, static_cast<int32_t>(text.size()), text.data());
}

TEST(Vst3Concurrent, ProcessStateViewAndPageMessagesOnThreeThreads)
{
  ShippedPlugin shipped;
  LyranexusVST* plugin = shipped.plugin;
  IPtr<IPlugView> view = owned(plugin->createView("editor"));
  ASSERT_TRUE(view);
  TestStream saved;
  ASSERT_EQ(plugin->getState(&saved), kResultOk);

  // Each side keeps going until every side has done its share.
  std::atomic<bool> done{false};
  std::atomic<int> blocks{0};
  std::atomic<int> rounds{0};
  std::atomic<int> loads{0};
  std::thread audio([&] {
    ProcessBlock host;
    for (int block = 0; !done.load(); ++block)
    {
      host.Prepare(block);
      int32 index = 0;
      host.changes.addParameterData(Vst3Ids::kBypass, index)->addPoint(0, block % 3 == 0 ? 1.0 : 0.0, index);
      plugin->process(host.data);
      blocks.fetch_add(1);
    }
  });
  std::thread state([&] {
    for (int round = 0; !done.load(); ++round)
    {
      TestStream out;
      plugin->getState(&out);
      TestStream in(round % 2 == 0 ? out.bytes : saved.bytes);
      if (plugin->setState(&in) == kResultOk)
        loads.fetch_add(1);
      rounds.fetch_add(1);
    }
  });

  for (int step = 0; step < 2000 || blocks.load() < 200 || rounds.load() < 50; ++step)
  {
    ViewRect size;
    view->getSize(&size);
    ViewRect asked(0, 0, 700 + step % 900, 450 + step % 500);
    view->checkSizeConstraint(&asked);
    view->onSize(&asked);
    switch (step % 6)
    {
    case 0: SendToPlugin(*plugin, 111, R"({"step":)" + std::to_string(step) + "}"); break;
    case 1: SendToPlugin(*plugin, 112, step % 12 == 1 ? R"({"sync":false,"canal":3})" : R"({"sync":true})"); break;
    case 2:
    {
      const std::vector<uint8_t> song = MakeSongImage(4.0, {{0.0, 0x90, 60, 100}, {1.0, 0x80, 60, 0}});
      plugin->ReceiveUiMessage(110, -1, static_cast<int32_t>(song.size()), song.data());
      break;
    }
    case 3:
    {
      const int32_t percent = 50 + step % 151;
      plugin->ReceiveUiMessage(103, -1, 4, &percent);
      break;
    }
    case 4: SendToPlugin(*plugin, 113, ""); break;
    default: plugin->IdleTick(); break;
    }
  }
  done = true;
  audio.join();
  state.join();
  plugin->IdleTick();

  EXPECT_EQ(loads.load(), rounds.load()) << "every state saved while the others ran loads again";
}

} // namespace
