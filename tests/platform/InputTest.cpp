/*
 * Checks the input service against the simulated backend. The tests set up buttons and cursor
 * through the simulation's own input object, then read the result through Input(), the way other
 * code would reach it. Focus and capture are tied to simulated windows, so those checks also go
 * through Windows().
 */
#include "platform/InputService.h"
#include "platform/WindowSystem.h"
#include "platform/sim/Simulation.h"

#include <gtest/gtest.h>

namespace
{

using namespace platform;
using platform::sim::MouseButton;

// The simulation is a member, so each test gets a new one and no pressed button, focus or window
// carries over.
class InputTest : public ::testing::Test
{
protected:
  WindowHandle Make(WindowHandle parent = nullptr) { return sim.windows.CreateHostWindow(100, 80, parent); }
  sim::Simulation sim;
};

TEST_F(InputTest, PrimaryButtonFollowsTheSwappedButtonsSetting)
{
  // The primary button is the left one unless the buttons are swapped: swapped with only left held
  // gives false, swapped with only right held gives true.
  struct Case
  {
    bool swapped;
    bool left;
    bool right;
    bool primaryDown;
  } cases[] = {
      {false, false, false, false}, {false, true, false, true}, {false, false, true, false},
      {true, true, false, false},   {true, false, true, true},  {true, true, true, true},
  };
  for (const auto& c : cases)
  {
    // The cases share one simulation, so a button held by the case before must be released first.
    sim.input.Reset();
    sim.input.SetButtonsSwapped(c.swapped);
    if (c.left)
      sim.input.Press(MouseButton::Left);
    if (c.right)
      sim.input.Press(MouseButton::Right);
    EXPECT_EQ(Input().PrimaryButtonDown(), c.primaryDown) << c.swapped << c.left << c.right;
  }
  sim.input.Reset();
  sim.input.SetButtonsSwapped(true);
  sim.input.PressPrimary();
  EXPECT_TRUE(Input().PrimaryButtonDown());
  sim.input.ReleasePrimary();
  EXPECT_FALSE(Input().PrimaryButtonDown());
}

TEST_F(InputTest, CursorReadsWhatTheTestSet)
{
  sim.input.SetCursor(Point{640, -20});
  Point cursor;
  ASSERT_TRUE(Input().CursorPos(cursor));
  EXPECT_EQ(cursor, (Point{640, -20}));
}

TEST_F(InputTest, FocusAndCaptureBelongOnlyToLiveWindows)
{
  const WindowHandle parent = Make();
  const WindowHandle child = Make(parent);
  // SetFocus returns the window that had the focus before: null at first, then the child.
  EXPECT_EQ(Input().SetFocus(child), nullptr);
  EXPECT_EQ(Input().SetFocus(parent), child);
  EXPECT_EQ(Input().SetCapture(child), nullptr);
  EXPECT_EQ(Input().Capture(), child);
  EXPECT_TRUE(Input().ReleaseCapture());
  EXPECT_EQ(Input().Capture(), nullptr);

  Input().SetFocus(child);
  Input().SetCapture(child);
  // Destroying the parent takes the child with it, which clears both the focus and the capture the
  // child held.
  Windows().Destroy(parent);
  EXPECT_EQ(Input().Focus(), nullptr);
  EXPECT_EQ(Input().Capture(), nullptr);
  EXPECT_EQ(Input().SetFocus(child), nullptr);
  EXPECT_EQ(Input().Focus(), nullptr) << "a destroyed window cannot take the focus";
  EXPECT_EQ(Input().SetCapture(child), nullptr);
  EXPECT_EQ(Input().Capture(), nullptr);
}

TEST_F(InputTest, UsLayoutCharacterKeys)
{
  // The low byte is the key and 0x100 marks Shift: 'A' is 0x41 plus 0x100, and '+' shares its key
  // with '='. Characters without a key give -1.
  struct Case
  {
    char character;
    std::int16_t key;
  } cases[] = {
      {'a', 'A'}, {'A', 0x141}, {'7', '7'}, {' ', 0x20}, {'=', 0xBB}, {'+', 0x1BB}, {'\x80', -1}, {'\0', -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Input().KeyForCharacter(c.character), c.key) << int(c.character);
}

} // namespace
