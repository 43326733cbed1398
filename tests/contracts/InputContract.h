/*
 * Checks key lookup, cursor, focus and capture through the input service, using an editor window
 * and a notice inside it. Focus and capture are tested separately, and both must let go when the
 * window holding them is destroyed. The suite is type-parameterised, so nothing runs until a
 * backend type is instantiated with it.
 */
#pragma once
// The input service's contract: the pointer, the keys of typed characters,
// focus and capture of the plug-in's windows.

#include "contracts/Backend.h"

#include "platform/InputService.h"

namespace contracts
{

template <class Backend>
class InputContract : public ContractTest<Backend>
{
};
TYPED_TEST_SUITE_P(InputContract);

TYPED_TEST_P(InputContract, UsLayoutCharacterKeys)
{
  platform::InputService& input = platform::Input();
  struct Case
  {
    char character;
    // The low byte is the key and 0x100 marks Shift: 'A' is 0x41 + 0x100 = 0x141, and '+' sits on
    // the '=' key, so 0xBB becomes 0x1BB.
    std::int16_t key;
  } cases[] = {
      {'a', 'A'}, {'A', 0x141}, {'7', '7'}, {' ', 0x20}, {'.', 0xBE}, {'=', 0xBB}, {'+', 0x1BB},
  };
  for (const auto& c : cases)
    EXPECT_EQ(input.KeyForCharacter(c.character), c.key) << c.character;
}

TYPED_TEST_P(InputContract, NoButtonIsDownAndTheCursorIsOnTheScreen)
{
  // Starts off the screen, so a call that returns true without writing the point still fails
  // below.
  platform::Point cursor{-1, -1};
  EXPECT_TRUE(platform::Input().CursorPos(cursor));
  EXPECT_GE(cursor.x, 0);
  EXPECT_GE(cursor.y, 0);
  EXPECT_FALSE(platform::Input().PrimaryButtonDown());
}

TYPED_TEST_P(InputContract, FocusAndCaptureBelongOnlyToLiveWindows)
{
  platform::InputService& input = platform::Input();
  const platform::WindowHandle parent = this->MakeEditor();
  const platform::WindowHandle child = platform::Windows().CreateNotice(parent, platform::Rect{0, 0, 100, 50}, "x");
  ASSERT_NE(child, nullptr);
  input.SetFocus(child);
  EXPECT_EQ(input.Focus(), child);
  EXPECT_EQ(input.SetFocus(parent), child);
  EXPECT_EQ(input.Focus(), parent);
  // Clears any capture first, so that SetCapture must report no earlier holder.
  input.ReleaseCapture();
  EXPECT_EQ(input.SetCapture(child), nullptr);
  EXPECT_EQ(input.Capture(), child);
  EXPECT_TRUE(input.ReleaseCapture());
  EXPECT_EQ(input.Capture(), nullptr);

  input.SetFocus(child);
  input.SetCapture(child);
  // The child holds both here, so destroying a parent must also clear them for its descendants.
  platform::Windows().Destroy(parent);
  EXPECT_NE(input.Focus(), child);
  EXPECT_NE(input.Focus(), parent);
  EXPECT_EQ(input.Capture(), nullptr);
  input.SetFocus(child);
  EXPECT_NE(input.Focus(), child) << "a destroyed window cannot take the focus";
  input.SetCapture(child);
  EXPECT_EQ(input.Capture(), nullptr);
}

REGISTER_TYPED_TEST_SUITE_P(InputContract, UsLayoutCharacterKeys, NoButtonIsDownAndTheCursorIsOnTheScreen,
                            FocusAndCaptureBelongOnlyToLiveWindows);

} // namespace contracts
