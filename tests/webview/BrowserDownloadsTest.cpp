// Downloads: the owner decides the type and the path; progress, end and
// failure reach the owner; each download removes its own handlers; a file
// at the chosen path is never replaced.

#include "BrowserFixture.h"

#include <fstream>
#include <sstream>

namespace
{

std::string Contents(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

} // namespace

TEST_F(BrowserTest, AllowedDownloadGoesToTheChosenPathAndReportsItsEnd)
{
  const auto browser = Ready();
  const std::string path = sim.Root() + "/Desktop/accord.mid";
  view->chosenPath = path;
  const auto download = browser->StartDownload("audio/midi", "C:\\Users\\u\\Downloads\\accord.mid", 300);
  EXPECT_TRUE(download->handled);
  EXPECT_FALSE(download->cancelled);
  EXPECT_EQ(view->typesAsked, std::vector<std::string>{"audio/midi"});
  EXPECT_EQ(view->proposedPaths, std::vector<std::string>{"C:\\Users\\u\\Downloads\\accord.mid"});
  EXPECT_EQ(download->resultFilePath, path);

  download->Receive(100);
  download->Receive(200);
  download->Finish();
  EXPECT_EQ(view->events,
            (std::vector<std::string>{"ready", "progress 100/300", "progress 300/300", "finished " + path}));
  EXPECT_EQ(Contents(path), "downloaded");
  EXPECT_EQ(download->HandlerCount(), 0u);
}

// A file that takes the chosen name while the download runs (the user's,
// another download's) is kept: the download lands beside it, and the owner
// hears of the name it was saved under.
TEST_F(BrowserTest, AFileThatTakesTheNameMeanwhileIsKeptAndTheDownloadLandsBesideIt)
{
  const auto browser = Ready();
  const std::string desk = sim.Root() + "/Desktop/";
  view->chosenPath = desk + "accord.mid";
  const auto first = browser->StartDownload("audio/midi", "accord.mid");
  const auto second = browser->StartDownload("audio/midi", "accord.mid");
  std::ofstream(desk + "accord.mid") << "the user's own";
  first->content = "first";
  second->content = "second";
  first->Finish();
  second->Finish();
  EXPECT_EQ(Contents(desk + "accord.mid"), "the user's own");
  EXPECT_EQ(Contents(desk + "accord (1).mid"), "first");
  EXPECT_EQ(Contents(desk + "accord (2).mid"), "second");
  EXPECT_EQ(view->events, (std::vector<std::string>{"ready", "finished " + desk + "accord (1).mid",
                                                    "finished " + desk + "accord (2).mid"}));

  // A file that cannot be saved at all is a failed download.
  view->chosenPath = sim.Root() + "/missing/accord.mid";
  const auto lost = browser->StartDownload("audio/midi", "accord.mid");
  lost->Finish();
  EXPECT_EQ(view->events.back(), "failed " + view->chosenPath);
}

TEST_F(BrowserTest, RefusedTypeIsCancelledButStillRouted)
{
  const auto browser = Ready();
  view->allowType = false;
  const auto download = browser->StartDownload("application/x-msdownload", "C:\\d\\setup.exe");
  EXPECT_TRUE(download->handled);
  EXPECT_TRUE(download->cancelled);
  EXPECT_EQ(download->resultFilePath, "/desk/file.mid");
  EXPECT_EQ(download->HandlerCount(), 2u);
  download->Interrupt();
  EXPECT_EQ(view->events.back(), "failed /desk/file.mid");
  EXPECT_EQ(download->HandlerCount(), 0u);
}

// An owner that accepts no path for the proposed name refuses the download:
// the file is not left where the engine proposed it.
TEST_F(BrowserTest, EmptyChosenPathCancelsTheDownload)
{
  const auto browser = Ready();
  view->chosenPath.clear();
  const auto download = browser->StartDownload("text/plain", "C:\\d\\..");
  EXPECT_TRUE(download->cancelled);
  EXPECT_EQ(download->resultFilePath, "C:\\d\\..");
}

// A download that a document other than the page's own starts (a frame of
// another site, or one whose document is not known) is saved nowhere and
// never reaches the owner; the page's own, or one the engine cannot place,
// goes as any.
TEST_F(BrowserTest, ADownloadFromAnotherDocumentIsCancelledUnseen)
{
  const auto browser = Ready();
  for (const char* source : {"https://evil.test/frame", "blob:https://evil.test/5b1c", "about:blank", ""})
  {
    const auto download = browser->StartDownload("audio/midi", "C:\\d\\accord.mid", -1, std::string(source));
    EXPECT_TRUE(download->cancelled) << source;
  }
  EXPECT_TRUE(view->proposedPaths.empty());
  EXPECT_FALSE(browser->StartDownload("audio/midi", "C:\\d\\a.mid", -1, std::string(kPageAddress))->cancelled);
  EXPECT_FALSE(browser->StartDownload("audio/midi", "C:\\d\\b.mid")->cancelled);
  EXPECT_EQ(view->proposedPaths.size(), 2u);
}

TEST_F(BrowserTest, OverlappingDownloadsEachRemoveTheirOwnHandlers)
{
  const auto browser = Ready();
  const std::string desk = sim.Root() + "/Desktop/";
  view->chosenPath = desk + "a";
  const auto first = browser->StartDownload("text/plain", "a");
  view->chosenPath = desk + "b";
  const auto second = browser->StartDownload("text/plain", "b");
  first->Finish();
  EXPECT_EQ(first->HandlerCount(), 0u);
  EXPECT_EQ(second->HandlerCount(), 2u);
  second->Receive(5);
  second->Finish();
  EXPECT_EQ(second->HandlerCount(), 0u);
  EXPECT_EQ(view->events,
            (std::vector<std::string>{"ready", "finished " + desk + "a", "progress 5/-1", "finished " + desk + "b"}));
}

TEST_F(BrowserTest, DownloadEventsAfterTheViewIsGoneDoNothing)
{
  const auto browser = Ready();
  const auto download = browser->StartDownload("text/plain", "a");
  view.reset();
  download->Receive(1);
  download->Finish();
  EXPECT_EQ(download->HandlerCount(), 0u);
}
