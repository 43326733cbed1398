// The in-memory dialog template as the system reads it, byte by byte.

#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(DialogTemplate, EncodesHeaderFontAndAlignedItems)
{
  platform::DialogTemplate dialog;
  dialog.style = 0x80000040u; // WS_POPUP | DS_SETFONT
  dialog.exStyle = 0x8;
  dialog.width = 260;
  dialog.height = 92;
  dialog.caption = "A\xC3\xA9"; // "Aé"
  dialog.pointSize = 9;
  dialog.typeface = "Se";
  dialog.controls = {
      {1002, "edit", 8, 46, 244, 14, 0x50810080u, 0, ""},
      {7, "Custom", -1, 2, 3, 4, 0x50000000u, 0x20, "\xF0\x9F\x98\x80\xFF"}, // U+1F600, then a stray byte
  };
  const std::vector<std::uint8_t> expected = {
      0x40, 0x00, 0x00, 0x80, 0x08, 0x00, 0x00, 0x00,             // style, extended style
      0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x01, 0x5C, 0x00, // 2 items, (0, 0), 260 x 92
      0x00, 0x00, 0x00, 0x00,                                     // no menu, default class
      0x41, 0x00, 0xE9, 0x00, 0x00, 0x00,                         // caption
      0x09, 0x00, 0x53, 0x00, 0x65, 0x00, 0x00, 0x00,             // 9 point "Se"
      // first item at offset 36
      0x80, 0x00, 0x81, 0x50, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x2E, 0x00, 0xF4, 0x00, 0x0E, 0x00, 0xEA, 0x03, 0xFF,
      0xFF, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // padding to offset 64
      0x00, 0x00, 0x00, 0x50, 0x20, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x07, 0x00, 0x43,
      0x00, 0x75, 0x00, 0x73, 0x00, 0x74, 0x00, 0x6F, 0x00, 0x6D, 0x00, 0x00, 0x00, // "Custom"
      0x3D, 0xD8, 0x00, 0xDE, 0xFD, 0xFF, 0x00, 0x00,                               // surrogate pair, U+FFFD
      0x00, 0x00,                                                                   // no creation data
  };
  EXPECT_EQ(platform::EncodeDialogTemplate(dialog), expected);
}

TEST(DialogTemplate, NoFontWithoutSetFontStyle)
{
  platform::DialogTemplate dialog;
  dialog.caption = "";
  dialog.pointSize = 9;
  dialog.typeface = "Segoe UI";
  const std::vector<std::uint8_t> expected = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // header, no items
      0, 0, 0, 0, 0, 0,                                     // no menu, default class, empty caption
  };
  EXPECT_EQ(platform::EncodeDialogTemplate(dialog), expected);
}

// Without a backend nothing shows and every answer is a failure.
TEST(DialogTemplate, InertServicesFail)
{
  platform::DialogService* previous = platform::Install(static_cast<platform::DialogService*>(nullptr));
  EXPECT_EQ(platform::Dialogs().ShowMessageBox(nullptr, "x", "y", 0), 0);
  EXPECT_EQ(platform::Dialogs().RunDialog(nullptr, {}, nullptr, nullptr, 0), -1);
  platform::Install(previous);
}
