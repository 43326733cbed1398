#include "platform/WindowSystem.h"
#include "platform/sim/Simulation.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace platform;
using platform::sim::PostedMessage;

// What the test window procedure saw, in order.
std::vector<PostedMessage> received;
// Optional extra behaviour of the test procedure, per message.
void (*onMessage)(WindowHandle, std::uint32_t, WParam) = nullptr;

LResult RecordingProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam)
{
  received.push_back(PostedMessage{window, message, wParam, lParam});
  if (onMessage != nullptr)
    onMessage(window, message, wParam);
  return 0;
}

class WindowSystemTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    received.clear();
    onMessage = nullptr;
    WindowClass testClass("TestClass", &RecordingProc);
    testClass.arrowCursor = true;
    testClass.background = Rgb{241, 238, 230};
    Windows().RegisterWindowClass(testClass);
  }
  void TearDown() override { onMessage = nullptr; }

  WindowHandle Make(std::uint32_t style, WindowHandle parent = nullptr)
  {
    WindowSpec spec;
    spec.className = "TestClass";
    spec.style = style;
    spec.width = 100;
    spec.height = 80;
    spec.parent = parent;
    return Windows().Create(spec);
  }
  std::size_t CountOf(std::uint32_t message) const
  {
    std::size_t count = 0;
    for (const auto& m : received)
      count += m.message == message ? 1 : 0;
    return count;
  }

  sim::Simulation sim;
};

TEST_F(WindowSystemTest, PostedMessageReachesProcedureOnlyWhenPumped)
{
  const WindowHandle window = Make(kWsPopup);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(Windows().Post(window, kWmApp + 0x4C, 7, 9));

  sim.Advance(1000);
  EXPECT_TRUE(received.empty());
  ASSERT_EQ(sim.windows.Pending().size(), 1u);

  EXPECT_EQ(sim.Pump(), 1u);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (PostedMessage{window, kWmApp + 0x4C, 7, 9}));
  EXPECT_TRUE(sim.windows.Pending().empty());
  EXPECT_EQ(sim.Pump(), 0u);
}

TEST_F(WindowSystemTest, CreateFailsWithoutClassOrValidParent)
{
  const WindowHandle dead = Make(kWsPopup);
  Windows().Destroy(dead);
  struct Case
  {
    const char* what;
    const char* className;
    std::uint32_t style;
    WindowHandle parent;
  } cases[] = {
      {"unknown class", "NoSuchClass", kWsPopup, nullptr},
      {"child without parent", "TestClass", kWsChild, nullptr},
      {"destroyed parent", "TestClass", kWsChild, dead},
  };
  for (const auto& c : cases)
  {
    WindowSpec spec;
    spec.className = c.className;
    spec.style = c.style;
    spec.parent = c.parent;
    EXPECT_EQ(Windows().Create(spec), nullptr) << c.what;
  }
  sim.windows.FailNextCreates(1);
  EXPECT_EQ(Make(kWsPopup), nullptr);
  EXPECT_NE(Make(kWsPopup), nullptr);
}

TEST_F(WindowSystemTest, ClassRegistersOnceAndOutlivesReset)
{
  EXPECT_FALSE(Windows().RegisterWindowClass(WindowClass("TestClass", &RecordingProc)));
  EXPECT_FALSE(Windows().RegisterWindowClass(WindowClass("NoProc", nullptr)));
  sim.Reset();
  const auto kept = sim.windows.Class("TestClass");
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->arrowCursor);
  EXPECT_EQ(kept->background, (Rgb{241, 238, 230}));
  EXPECT_NE(Make(kWsPopup), nullptr);
}

TEST_F(WindowSystemTest, SetPositionHonoursFlagsAndClientRectFollows)
{
  const WindowHandle window = Make(kWsPopup);
  struct Case
  {
    std::uint32_t flags;
    std::int32_t width, height;
    Rect client;
    std::int32_t x;
    bool visible;
  } cases[] = {
      {kSwpShowWindow, 300, 200, {0, 0, 300, 200}, 5, true},
      {kSwpNoSize, 300, 200, {0, 0, 100, 80}, 5, false},
      {kSwpNoMove | kSwpNoZOrder | kSwpNoActivate, 300, 200, {0, 0, 300, 200}, 0, false},
      {0, -4, -4, {0, 0, 0, 0}, 5, false},
  };
  for (const auto& c : cases)
  {
    ASSERT_TRUE(Windows().SetPosition(window, 0, 0, 100, 80, kSwpHideWindow));
    ASSERT_TRUE(Windows().SetPosition(window, 5, 6, c.width, c.height, c.flags));
    Rect client;
    ASSERT_TRUE(Windows().ClientRect(window, client));
    EXPECT_EQ(client, c.client) << c.flags;
    EXPECT_EQ(sim.windows.Inspect(window)->x, c.x) << c.flags;
    EXPECT_EQ(Windows().IsVisible(window), c.visible) << c.flags;
  }
  Rect unchanged;
  EXPECT_FALSE(Windows().ClientRect(nullptr, unchanged));
  EXPECT_FALSE(Windows().SetPosition(nullptr, 0, 0, 1, 1, 0));
}

TEST_F(WindowSystemTest, DpiIsPerWindowAndInheritedByChildren)
{
  const WindowHandle frame = Make(kWsPopup);
  const WindowHandle child = Make(kWsChild, frame);
  const WindowHandle other = Make(kWsPopup);
  EXPECT_EQ(Windows().DpiForWindow(child), kDefaultDpi);

  sim.windows.SetDpi(frame, 144);
  EXPECT_EQ(Windows().DpiForWindow(child), 144u);
  EXPECT_EQ(Windows().DpiForWindow(other), 96u);

  Windows().SetParent(child, other); // moved to another monitor
  EXPECT_EQ(Windows().DpiForWindow(child), 96u);
  sim.windows.SetSystemDpi(120);
  EXPECT_EQ(Windows().DpiForWindow(child), 120u);

  EXPECT_EQ(Windows().DpiForWindow(nullptr), 0u);
  sim.windows.SetDpiFunctionAvailable(false);
  EXPECT_EQ(Windows().DpiForWindow(frame), 0u);
}

TEST_F(WindowSystemTest, DefaultProcIsRecorded)
{
  const WindowHandle window = Make(kWsPopup);
  Windows().DefaultProc(window, kWmKeyDown, 0x20, 0x390001);
  ASSERT_EQ(sim.windows.DefaultHandled().size(), 1u);
  EXPECT_EQ(sim.windows.DefaultHandled()[0], (PostedMessage{window, kWmKeyDown, 0x20, 0x390001}));
}

} // namespace
