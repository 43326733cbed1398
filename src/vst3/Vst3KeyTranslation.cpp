/*
 * Builds the editor's key records from a host key event, which carries a character, a VST3 key
 * code and modifier bits. The character is settled first, from the event or else from the key
 * code, because the translation to a Windows key code may need it. Space-bar events have a
 * shortcut that gives a fixed character and code.
 */
#include "vst3/Vst3KeyTranslation.h"

#include "platform/InputService.h"

#include "pluginterfaces/base/keycodes.h"

using namespace Steinberg;

namespace
{

// The SDK's character codes: KEY_0..KEY_9 and KEY_A..KEY_Z are
// VKEY_FIRST_ASCII + (character - 0x30), as VirtualKeyCodeToChar reads them.
constexpr int32_t kFirstCharacter = 0x30;

// For example, VKEY_FIRST_ASCII + 17 gives 0x30 + 17 = 0x41, the letter A.
int32_t CharacterOfCode(int32_t keyCode)
{
  return keyCode - VKEY_FIRST_ASCII + kFirstCharacter;
}

void SetModifiers(KeyPress& press, int32_t modifiers)
{
  press.shift = (modifiers & kShiftKey) != 0;
  // The SDK's kCommandKey stands for Ctrl on Windows and Command on the Mac.
  press.ctrl = (modifiers & kCommandKey) != 0;
  press.alt = (modifiers & kAlternateKey) != 0;
}

} // namespace

int32_t TranslateVst3Key(int32_t keyCode, char character)
{
  if (keyCode >= VKEY_FIRST_ASCII)
    return CharacterOfCode(keyCode); // Windows' key code of a letter or digit is its character
  // This and the next two ranges rely on the SDK numbering these keys consecutively, in the same
  // order as Windows: KEY_NUMPAD3 gives 99, KEY_F5 gives 116.
  if (keyCode >= KEY_NUMPAD0 && keyCode <= KEY_NUMPAD9)
    return 96 + (keyCode - KEY_NUMPAD0);
  if (keyCode >= KEY_MULTIPLY && keyCode <= KEY_DIVIDE)
    return 106 + (keyCode - KEY_MULTIPLY);
  if (keyCode >= KEY_F1 && keyCode <= KEY_F12)
    return 112 + (keyCode - KEY_F1);
  switch (keyCode)
  {
  // These codes don't settle the key, so the platform looks it up from the character; without a
  // character the result is 0, no key.
  case 0:
  case KEY_EQUALS: return character != 0 ? platform::Input().KeyForCharacter(character) : 0;
  case KEY_BACK: return 8;
  case KEY_TAB: return 9;
  case KEY_CLEAR: return 12;
  case KEY_RETURN:
  case KEY_ENTER: return 13;
  case KEY_PAUSE: return 19;
  case KEY_ESCAPE: return 27;
  case KEY_SPACE: return 32;
  case KEY_NEXT:
  case KEY_PAGEDOWN: return 34;
  case KEY_PAGEUP: return 33;
  case KEY_END: return 35;
  case KEY_HOME: return 36;
  case KEY_LEFT: return 37;
  case KEY_UP: return 38;
  case KEY_RIGHT: return 39;
  case KEY_DOWN: return 40;
  case KEY_SELECT: return 41;
  case KEY_PRINT: return 42;
  case KEY_SNAPSHOT: return 44;
  case KEY_INSERT: return 45;
  case KEY_DELETE: return 46;
  case KEY_HELP: return 47;
  case KEY_NUMLOCK: return 144;
  case KEY_SCROLL: return 145;
  case KEY_SHIFT: return 16;
  case KEY_CONTROL: return 17;
  case KEY_ALT: return 18;
  default: return 0;
  }
}

KeyPress MakeVst3KeyPress(char16_t key, int32_t keyCode, int32_t modifiers)
{
  char16_t character = key;
  if (character == 0)
  {
    // An event without a character gets one from its code. Letters come out as capitals whatever
    // the shift state, since the code holds just the capital.
    if (keyCode >= VKEY_FIRST_ASCII)
      character = static_cast<char16_t>(CharacterOfCode(keyCode));
    else if (keyCode == KEY_SPACE)
      character = u' ';
  }
  // Characters from 0x80 up become 0 rather than a cut-off byte; the record then identifies the
  // key by its virtual code alone.
  const char ascii = character > 0 && character < 0x80 ? static_cast<char>(character) : 0;

  KeyPress press;
  press.utf8[0] = ascii;
  press.virtualKey = TranslateVst3Key(keyCode, ascii);
  SetModifiers(press, modifiers);
  return press;
}

KeyPress MakeSpaceKeyPress(int32_t modifiers)
{
  KeyPress press;
  press.virtualKey = 32;
  press.utf8[0] = ' ';
  SetModifiers(press, modifiers);
  return press;
}
