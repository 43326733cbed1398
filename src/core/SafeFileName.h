#pragma once
// Whether a single file name that the page sends (no separators left in it)
// would make the file system open something other than a file of that name
// inside the folder it is joined to.

#include <string_view>

// True for names that reach the folder itself or its parent: empty, "." or
// "..", and any name that Windows reduces to one of those (it ends a path
// element at a zero character and drops trailing dots and spaces, so "...",
// ". ." and "..\0x" count too). True as well for the Windows device names
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9 and COM or LPT with a
// superscript 1, 2 or 3, in any case, with or without an extension), which
// open a device in any folder. Exports, Desktop drags and downloads all go
// by this one rule.
bool NamesFolderOrDevice(std::string_view name);
