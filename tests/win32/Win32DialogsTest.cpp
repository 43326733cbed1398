// The question for a line of text on the real dialog manager: its template
// in memory byte for byte, and the dialog it makes (the contract is in
// Win32Contracts.cpp).

#include "TestWindows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/Dialogs.h"
#include "platform/win32/Win32Dialogs.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// UTF-16LE of ASCII text with its terminating zero.
void Text(std::vector<std::uint8_t>& bytes, const char* text)
{
  for (const char* c = text;; ++c)
  {
    bytes.push_back(static_cast<std::uint8_t>(*c));
    bytes.push_back(0);
    if (*c == '\0')
      return;
  }
}

std::vector<std::uint8_t> ExpectedTemplate()
{
  std::vector<std::uint8_t> b = {
      0xC0, 0x08, 0xC8, 0x80, // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER
      0x08, 0x00, 0x00, 0x00, // WS_EX_TOPMOST
      0x04, 0x00,             // four controls
      0x00, 0x00, 0x00, 0x00, // at (0, 0)
      0x04, 0x01, 0x5C, 0x00, // 260 x 92
      0x00, 0x00, 0x00, 0x00, // no menu, the default class
  };
  Text(b, "LyraNexus");
  b.insert(b.end(), {0x09, 0x00}); // 9 point
  Text(b, "Segoe UI");
  const auto item = [&b](std::vector<std::uint8_t> fixed, const char* className, const char* text) {
    while (b.size() % 4 != 0)
      b.push_back(0);
    b.insert(b.end(), fixed.begin(), fixed.end());
    Text(b, className);
    Text(b, text);
    b.insert(b.end(), {0x00, 0x00}); // no creation data
  };
  // style, extended style, x, y, width, height, id
  item({0x00, 0x00, 0x00, 0x50, 0, 0, 0, 0, 8, 0, 8, 0, 244, 0, 34, 0, 0xE9, 0x03}, "static", "");
  item({0x80, 0x00, 0x81, 0x50, 0, 0, 0, 0, 8, 0, 46, 0, 244, 0, 14, 0, 0xEA, 0x03}, "edit", "");
  item({0x01, 0x00, 0x01, 0x50, 0, 0, 0, 0, 140, 0, 70, 0, 54, 0, 15, 0, 0x01, 0x00}, "button", "OK");
  item({0x00, 0x00, 0x01, 0x50, 0, 0, 0, 0, 198, 0, 70, 0, 54, 0, 15, 0, 0x02, 0x00}, "button", "Annuler");
  return b;
}

TEST(Win32DialogsTest, TextQuestionTemplateHasThePromptBytes)
{
  const std::vector<std::uint16_t> words = platform::win32::TextQuestionTemplate();
  std::vector<std::uint8_t> bytes(words.size() * 2);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  EXPECT_EQ(bytes, ExpectedTemplate());
}

// What the user sees: the title, the default text in the focused field, all
// of it selected; what comes back is the field's text as left on OK.
TEST(Win32DialogsTest, AskTextShowsTheDefaultSelectedAndReturnsTheField)
{
  win32test::AnswerNextDialog(IDOK, L"Valeur \u266A");
  const std::optional<std::string> answer =
      platform::Dialogs().AskText(nullptr, "Question", "Nom du morceau \xC3\xA9t\xC3\xA9 ?", "Sans titre");
  EXPECT_EQ(answer, std::optional<std::string>("Valeur \xE2\x99\xAA"));
  EXPECT_EQ(win32test::dialogAnswer.seenCaption, L"Question");
  EXPECT_EQ(win32test::dialogAnswer.seenLabel, L"Nom du morceau \u00e9t\u00e9 ?");
  EXPECT_EQ(win32test::dialogAnswer.seenField, L"Sans titre");
  EXPECT_TRUE(win32test::dialogAnswer.fieldFocused);
  EXPECT_EQ(win32test::dialogAnswer.selectionStart, 0u);
  EXPECT_EQ(win32test::dialogAnswer.selectionEnd, 10u);

  win32test::AnswerNextDialog(IDOK); // nothing typed: the default comes back
  EXPECT_EQ(platform::Dialogs().AskText(nullptr, "Question", "Nom ?", "Sans titre"),
            std::optional<std::string>("Sans titre"));
}

// A message and a question to go ahead are message boxes with the icon and
// the buttons of what they ask. (Wine keeps no WS_EX_TOPMOST on a box shown
// with MB_TOPMOST, so that flag goes unchecked here.)
TEST(Win32DialogsTest, MessagesAndQuestionsToGoAheadAreBoxesInFront)
{
  struct Case
  {
    bool confirm;
    int button;
    bool answer;
  } cases[] = {{false, IDOK, true}, {true, IDOK, true}, {true, IDCANCEL, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.confirm << " " << c.button);
    win32test::AnswerNextDialog(c.button);
    const bool answer = c.confirm ? platform::Dialogs().Confirm(nullptr, "Effacer ?", "LyraNexus")
                                  : platform::Dialogs().Inform(nullptr, "Enregistr\xC3\xA9", "LyraNexus");
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(win32test::dialogAnswer.seenCaption, L"LyraNexus");
    EXPECT_TRUE(win32test::dialogAnswer.seenOk);
    EXPECT_EQ(win32test::dialogAnswer.seenCancel, c.confirm);
    EXPECT_EQ(win32test::dialogAnswer.seenIcon, LoadIconA(nullptr, c.confirm ? IDI_QUESTION : IDI_INFORMATION));
  }
}

} // namespace
