#pragma once
// Key events from the host's view calls, as the editor's KeyPress records:
// the VST3 virtual key codes become Windows virtual-key codes.

#include "core/KeyPress.h"

#include <cstdint>

// The Windows virtual-key code for a VST3 key code; `character` is the
// key's ASCII character (0 for none), used where the code itself names no key.
int32_t TranslateVst3Key(int32_t keyCode, char character);

// The record for a key event: character, translated key and modifiers.
KeyPress MakeVst3KeyPress(char16_t key, int32_t keyCode, int32_t modifiers);

// The record a space-bar event gives in hosts that forward only that key.
KeyPress MakeSpaceKeyPress(int32_t modifiers);
