#pragma once
// Whether a single file name that the page sends (no separators left in it)
// would make the file system open something other than a file of that name
// inside the folder it is joined to.

#include <string_view>

// True for names that reach the folder itself or its parent: empty, "." or
// "..", and any name that Windows reduces to one of those (it ends a path
// element at a zero character and drops trailing dots and spaces, so "...",
// ". ." and "..\0x" count too). True as well for the Windows device names
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without an extension), which
// open a device in any folder.
bool NamesFolderOrDevice(std::string_view name);
