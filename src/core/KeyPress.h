#pragma once
// A key event reported by the page's key listeners.

#include <cstdint>

struct KeyPress
{
  int32_t virtualKey = 0; // Windows virtual-key code after MapKeyCode; 0 outside the mapped set
  char utf8[5] = {};      // first 4 bytes of the key's text; utf8[4] is always NUL
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// Browser key code to Windows virtual-key code: editing, navigation,
// modifier, digit, letter and function keys keep their code, keypad digits
// become the digit keys, everything else is 0.
int32_t MapKeyCode(int32_t browserKeyCode);
