#pragma once
// The shell's contract: only web and mail addresses reach the opener, a
// refused one never starts a program, and the call returns while the opener
// is still at work (it may wait on a browser for as long as that runs).
//
// The backend supplies the opener's side:
//   static constexpr bool kRunsOpener;     // false: an accepted address would start
//                                          // the system's real browser, so only
//                                          // refusals are tried
//   std::vector<std::string> OpenedUrls(); // what reached the opener, in order
//   void HoldOpener(bool hold);            // the opener waits until let go ...
//   std::vector<std::string> FinishedUrls(); // ... and these it has finished

#include "contracts/Backend.h"

#include "platform/ShellService.h"

#include <algorithm>
#include <string>
#include <vector>

namespace contracts
{

template <class Backend>
class ShellContract : public ContractTest<Backend>
{
};
TYPED_TEST_SUITE_P(ShellContract);

TYPED_TEST_P(ShellContract, OnlyWebAndMailAddressesReachTheOpener)
{
  struct Case
  {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.test/a?b=c&d=%C3%A9", true},
      {"http://example.test/", true},
      {"mailto:contact@example.test", true},
      {"HTTPS://EXAMPLE.TEST/upper", true},
      {"", false},
      {"https:/example.test", false},
      {"file:///etc/passwd", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"/usr/bin/xterm", false},
      {"--help", false},
      {"javascript:alert(1)", false},
      {"ms-settings:", false},
      {"data:text/html,<b>x</b>", false},
      {" https://example.test/leading-space", false},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases)
  {
    if (c.opens && !TypeParam::kRunsOpener)
      continue;
    EXPECT_EQ(platform::Shell().OpenUrl(c.url), c.opens) << c.url;
    if (c.opens)
      expected.push_back(c.url);
  }
  if (!TypeParam::kRunsOpener)
    return;
  EXPECT_TRUE(this->RunUntil([&] { return this->backend.OpenedUrls().size() >= expected.size(); }));
  this->RunFor(200); // time for a refused one to show up, were it started
  // Each opener runs on its own: they may finish their start in any order.
  std::vector<std::string> opened = this->backend.OpenedUrls();
  std::sort(opened.begin(), opened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
}

TYPED_TEST_P(ShellContract, TheCallReturnsWhileTheOpenerIsStillAtWork)
{
  if (!TypeParam::kRunsOpener)
    GTEST_SKIP() << "no opener of our own here: the system's browser would start";
  const std::string url = "https://example.test/slow";
  this->backend.HoldOpener(true);
  EXPECT_TRUE(platform::Shell().OpenUrl(url));
  EXPECT_TRUE(this->RunUntil([&] { return this->backend.OpenedUrls() == std::vector<std::string>{url}; }));
  EXPECT_TRUE(this->backend.FinishedUrls().empty()) << "the call waited for the opener";
  this->backend.HoldOpener(false);
  EXPECT_TRUE(this->RunUntil([&] { return this->backend.FinishedUrls() == std::vector<std::string>{url}; }));
}

REGISTER_TYPED_TEST_SUITE_P(ShellContract, OnlyWebAndMailAddressesReachTheOpener,
                            TheCallReturnsWhileTheOpenerIsStillAtWork);

} // namespace contracts
