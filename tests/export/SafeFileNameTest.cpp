/*
 * Checks which names NamesFolderOrDevice refuses, such as dots alone and reserved Windows device
 * names in any case, and which near misses it lets through.
 */
#include "export/SafeFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SafeFileName, RefusesNamesOfTheFolderItsParentOrADevice)
{
    using namespace std::string_literals;
    // The s suffix keeps embedded zeros: two dots are refused even with a zero and an x behind
    // them.
    const std::string refused[] = {"",     ".",    "..",      "...",      ". .",     " ",       "..\0x"s,
                                   "\0"s,  "CON",  "con.mid", "Nul",      "aux .txt", "COM1",    "lpt9.mid",
                                   "PRN."};
    for (const std::string& name : refused)
        EXPECT_TRUE(NamesFolderOrDevice(name)) << name;
    const std::string kept[] = {"a.mid",   ".hidden", "..a",     "a..",       "CONSOLE.mid", "COM10",
                                "LPT.mid", "x CON",   "caf\xC3\xA9", "a\0b"s, "COMA"};
    for (const std::string& name : kept)
        EXPECT_FALSE(NamesFolderOrDevice(name)) << name;
}

} // namespace
