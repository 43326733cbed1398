#include "core/KeyPress.h"

int32_t MapKeyCode(int32_t code)
{
  switch (code)
  {
  case 8:  // backspace
  case 9:  // tab
  case 13: // return
  case 16: // shift
  case 17: // control
  case 18: // alt
  case 19: // pause
  case 20: // caps lock
  case 27: // escape
  case 45: // insert
  case 46: // delete
    return code;
  default: break;
  }
  if ((code >= 32 && code <= 40) || // space, page keys, end, home, arrows
      (code >= 48 && code <= 57) || // digits
      (code >= 65 && code <= 90) || // letters
      (code >= 112 && code <= 123)) // F1..F12
    return code;
  if (code >= 96 && code <= 105) // keypad digits become the digit keys
    return code - 96 + 48;
  return 0;
}
