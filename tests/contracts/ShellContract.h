#pragma once
// The shell's contract: only web and mail addresses reach the opener, a
// refused one never starts a program, and the call returns while the opener
// is still at work (it may wait on a browser for as long as that runs).
//
// The backend supplies the opener's side:
//   bool RunsOpener();   // false: an accepted address would start the system's
//                        // real browser, so only refusals are tried
//   std::vector<std::string> OpenedUrls(); // what reached the opener, in order
//   bool HoldsOpener();  // whether the opener below can be held:
//   void HoldOpener(bool hold);            // the opener waits until let go ...
//   std::vector<std::string> FinishedUrls(); // ... and these it has finished

#include "contracts/Backend.h"

#include "platform/ShellService.h"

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
  const bool runs = this->backend.RunsOpener();
  std::vector<std::string> expected;
  for (const Case& c : cases)
  {
    if (c.opens && !runs)
      continue;
    EXPECT_EQ(platform::Shell().OpenUrl(c.url), c.opens) << c.url;
    if (!c.opens)
      continue;
    // One at a time: an opener may still be starting when the call returns.
    expected.push_back(c.url);
    EXPECT_TRUE(this->RunUntil([&] { return this->backend.OpenedUrls().size() >= expected.size(); })) << c.url;
  }
  if (!runs)
    return;
  this->RunFor(200); // time for a refused one to show up, were it started
  EXPECT_EQ(this->backend.OpenedUrls(), expected);
}

TYPED_TEST_P(ShellContract, TheCallReturnsWhileTheOpenerIsStillAtWork)
{
  if (!this->backend.RunsOpener() || !this->backend.HoldsOpener())
    GTEST_SKIP() << "no opener of our own here that can be held";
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
