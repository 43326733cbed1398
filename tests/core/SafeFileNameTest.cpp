/*
 * Checks which file names are refused because they would reach a folder or a Windows device, with
 * near misses that must stay allowed.
 */
#include "core/SafeFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(SafeFileName, RefusesNamesOfTheFolderItsParentOrADevice)
{
  using namespace std::string_literals;
  // The s suffix keeps embedded NULs: "..\0x"s has four characters, yet reads as ".." to a call
  // that stops at the NUL.
  const std::string refused[] = {"", ".", "..", "...", ". .", " ", "..\0x"s, "\0"s, "CON", "con.mid", "Nul", "aux .txt",
                                 "COM1", "lpt9.mid", "PRN.",
                                 // Windows reserves the superscript digits too, and the console's names.
                                 "COM\xC2\xB9.mid", "lpt\xC2\xB3", "Com\xC2\xB2 .txt", "CONIN$", "conout$.txt"};
  for (const std::string& name : refused)
    EXPECT_TRUE(NamesFolderOrDevice(name)) << name;
  // Only superscripts one to three are reserved, so an acute accent or a superscript four after
  // the prefix passes.
  const std::string kept[] = {
      "a.mid",       ".hidden", "..a",  "a..",         "CONSOLE.mid",         "COM10",           "LPT.mid", "x CON",
      "caf\xC3\xA9", "a\0b"s,   "COMA", "COM\xC2\xB4", "COM\xC2\xB9\xC2\xB9", "LPT\xE2\x81\xB4", "CONIN"};
  for (const std::string& name : kept)
    EXPECT_FALSE(NamesFolderOrDevice(name)) << name;
}

} // namespace
