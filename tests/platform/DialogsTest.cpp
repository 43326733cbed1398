// The dialog service without a backend.

#include "platform/Dialogs.h"

#include <gtest/gtest.h>

// Without a backend nothing shows and every answer is a failure.
TEST(Dialogs, InertServicesFail)
{
  platform::DialogService* previous = platform::Install(static_cast<platform::DialogService*>(nullptr));
  EXPECT_FALSE(platform::Dialogs().Inform(nullptr, "x", "y"));
  EXPECT_FALSE(platform::Dialogs().Confirm(nullptr, "x", "y"));
  EXPECT_EQ(platform::Dialogs().AskText(nullptr, "x", "y", "z"), std::nullopt);
  platform::Install(previous);
}
