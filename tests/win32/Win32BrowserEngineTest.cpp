// The WebView2 engine against the runtime's interfaces: doubles of the
// runtime's objects (RuntimeDoubles.h) reach the engine through its
// environment-creation function, and the embedded browser and the plug-in
// run on top of it through creation, events, dialogs, downloads, scripts and
// closing, in real windows with a real message loop. Then the real loader,
// with no runtime on the machine.

#include <gtest/gtest.h>

#include "MessageLoop.h"
#include "RuntimeDoubles.h"
#include "TestWindows.h"
#include "webview/RecordingView.h"

#include "platform/ClockService.h"
#include "platform/FolderService.h"
#include "platform/ShellService.h"
#include "platform/win32/Win32BrowserEngine.h"
#include "plugin/LyranexusVST.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace wv2test;
using platform::win32::Win32BrowserEngine;

// The calls from the first one named `from` on.
std::vector<std::string> CallsFrom(const std::string& from)
{
  // When `from` was not called, find returns end() and the result is an empty list, so a
  // comparison with the expected calls fails plainly instead of reading past the log.
  const auto first = std::find(calls.begin(), calls.end(), from);
  return {first, calls.end()};
}

// Searches the whole log since it was last cleared, which is what a check that a call did not
// happen needs. SetUp clears it, so calls of an earlier test cannot answer for this one.
bool Called(const std::string& call)
{
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The notice the browser shows in `parent` when no browser can be had.
std::wstring NoticeText(HWND parent)
{
  // Finds a direct child of `parent` only. A notice that sits in a window nested deeper, such as
  // the plug-in's own editor window, has to be looked up with that window as the parent.
  HWND notice = FindWindowExW(parent, nullptr, L"Static", nullptr);
  if (notice == nullptr)
    return {};
  // Holds 63 characters and the terminator; a longer notice is cut there. That is enough for the
  // callers, which compare the start of the text or ask whether there is any. FullNoticeText reads
  // the rest.
  wchar_t text[64] = {};
  GetWindowTextW(notice, text, 64);
  return text;
}

// Links handed to the shell, kept instead of opening a browser.
class RecordingShell final : public platform::ShellService
{
public:
  bool OpenUrl(const std::string& url) override
  {
    opened.push_back(url);
    // Reports success, so the caller sees a link that was opened.
    return true;
  }
  std::vector<std::string> opened;
};

// A folder of the test's own in the temporary folder, made empty (UTF-8,
// with its trailing separator).
std::string FreshFolder(const std::wstring& name)
{
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::filesystem::path folder = std::filesystem::path(temp) / name;
  // The overloads that take an error code do not throw. A folder that is not there yet, as on the
  // first run, is no error, and a failed removal shows up later in the checks on the files.
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder, error);
  // The trailing separator lets the tests name a file by plain concatenation, as in
  // FreshFolder(...) + "song.mid".
  return platform::win32::Narrow(folder.wstring()) + "\\";
}

// Reads a whole file in binary mode, so line ends arrive unchanged. A file that is missing or
// cannot be opened gives an empty string, which fails a comparison with expected content instead
// of stopping the test. The path is UTF-8 and is widened first, because a narrow string would be
// read in the system's code page.
std::string Contents(const std::string& path)
{
  std::ifstream file(std::filesystem::path(platform::win32::Widen(path)), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The chosen path is a ready answer for the download question. A test that lets a download
// complete replaces it with a path in a fresh folder, so that nothing is written at this one.
std::unique_ptr<RecordingView> MakeView()
{
  auto view = std::make_unique<RecordingView>();
  view->chosenPath = "C:\\users\\me\\Desktop\\song.mid";
  return view;
}

class WebView2Contract : public ::testing::Test
{
protected:
  void SetUp() override
  {
    calls.clear();
    handlerCountsAtRemoval.clear();
    environmentRequest = {};
    liveDoubles = 0;
    browserProcesses.clear();
    olderRuntime = false;
    FakeController::textScaleFactor = 1.0;
    previousEngine = platform::Install(static_cast<platform::BrowserEngine*>(&engine));
    previousShell = platform::Install(static_cast<platform::ShellService*>(&shell));
    parent = win32test::MakeTopWindow();
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override
  {
    view.reset();
    webView.Reset();
    controller.Reset();
    environment.Reset();
    if (environmentRequest.pending != nullptr)
      environmentRequest.pending->Release();
    platform::Install(previousEngine);
    platform::Install(previousShell);
    DestroyWindow(parent);
    win32test::RunMessageLoopFor(10);
    EXPECT_EQ(liveDoubles, 0) << "a reference to the runtime's objects was kept";
  }

  // The browser created in `parent` and ready; the doubles behind it.
  void MakeReady()
  {
    view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
    environment = CompleteEnvironment();
    // A fatal assertion in a helper returns from the helper only: the test body that called
    // MakeReady goes on. Here it keeps the next line from using a null environment.
    ASSERT_TRUE(environment);
    controller = environment->CompleteController();
    webView = controller->webView;
    ASSERT_EQ(view->events, std::vector<std::string>{"ready"});
    // The tests compare the whole event list, so "ready" is taken out and the list starts with
    // what the test itself causes.
    view->events.clear();
  }

  // Runs the deferred calls (their wake-up is a posted message).
  void Drain() { win32test::RunMessageLoopFor(20); }

  // A navigation as the runtime raises it; whether it was cancelled.
  bool Navigate(const wchar_t* uri, bool byUser = false)
  {
    auto args = ComRef<FakeNavigationStartingArgs>::Adopt(new FakeNavigationStartingArgs(uri, byUser));
    webView->navigationStarting.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                                      static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.Get()));
    return args->cancel != FALSE;
  }
  // A message posted by the document at `source`.
  void Post(const wchar_t* json, const wchar_t* source)
  {
    auto args = ComRef<FakeWebMessageArgs>::Adopt(new FakeWebMessageArgs(json, source));
    webView->webMessageReceived.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                                      static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.Get()));
  }
  static constexpr const wchar_t* kApp = L"https://lyranexus.app/pro/";

  // The engine is given the doubles' creation function in place of the real loader, which the
  // default constructor uses.
  Win32BrowserEngine engine{&wv2test::CreateEnvironment};
  RecordingShell shell;
  platform::BrowserEngine* previousEngine = nullptr;
  platform::ShellService* previousShell = nullptr;
  HWND parent = nullptr;
  // Made with the fixture, before SetUp installs the engine. This works because the tests call
  // CreateBrowser only after SetUp.
  std::unique_ptr<RecordingView> view = MakeView();
  ComRef<FakeEnvironment> environment;
  ComRef<FakeController> controller;
  ComRef<FakeWebView> webView;
};

TEST_F(WebView2Contract, CreationRunsInOrderAndClosingRemovesEveryHandlerAndReference)
{
  view->SetBrowserBounds(0, 0, 800, 600, 1.0f); // waits for the controller
  view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
  EXPECT_EQ(environmentRequest.browserFolder, "(null)") << "the installed runtime";
  const std::string cache = "\\LyranexusVST\\WebViewCache";
  EXPECT_GT(environmentRequest.userDataFolder.size(), cache.size());
  EXPECT_TRUE(environmentRequest.userDataFolder.ends_with(cache)) << environmentRequest.userDataFolder;
  EXPECT_EQ(environmentRequest.targetVersion, "131.0.2903.40");
  EXPECT_EQ(environmentRequest.singleSignOn, FALSE);
  EXPECT_EQ(environmentRequest.exclusiveAccess, FALSE);
  EXPECT_EQ(environmentRequest.customCrashReporting, FALSE);

  environment = CompleteEnvironment();
  EXPECT_EQ(calls.back(), "CreateCoreWebView2Controller");
  EXPECT_EQ(environment->parent, parent);
  controller = environment->CompleteController();
  webView = controller->webView;

  const bool devTools = view->DevToolsEnabled();
  const std::vector<std::string> expected = {
      "get_CoreWebView2",
      "put_IsVisible 1",
      "get_Settings",
      "Settings.put_IsScriptEnabled 1",
      "Settings.put_AreDefaultScriptDialogsEnabled 0",
      "Settings.put_IsWebMessageEnabled 1",
      std::string("Settings.put_AreDefaultContextMenusEnabled ") + (devTools ? "1" : "0"),
      std::string("Settings.put_AreDevToolsEnabled ") + (devTools ? "1" : "0"),
      "Settings.put_IsZoomControlEnabled 0",
      "Settings.put_IsStatusBarEnabled 0",
      "Settings.put_AreBrowserAcceleratorKeysEnabled 0",
      "Settings.put_IsGeneralAutofillEnabled 0",
      "Settings.put_IsPinchZoomEnabled 0",
      "Settings.put_IsSwipeNavigationEnabled 0",
      "AddScriptToExecuteOnDocumentCreated",
      "AddScriptToExecuteOnDocumentCreated",
      "AddScriptToExecuteOnDocumentCreated",
      "add_WebMessageReceived",
      "add_ScriptDialogOpening",
      "add_NavigationStarting",
      "add_NavigationCompleted",
      "add_NewWindowRequested",
      "add_DownloadStarting",
      "add_ProcessFailed",
      "put_ShouldDetectMonitorScaleChanges 0",
      "put_RasterizationScale 1.000000",
      "put_Bounds 0,0,801,601",
  };
  EXPECT_EQ(CallsFrom("get_CoreWebView2"), expected);
  EXPECT_EQ(webView->documentScripts, (std::vector<std::string>{kSendMessageScript, kKeyDownScript, kKeyUpScript}));
  EXPECT_EQ(view->events, std::vector<std::string>{"ready"});
  EXPECT_EQ(webView->HandlersRegistered(), 7u);

  // Later rectangles go with the zoom.
  view->SetBrowserBounds(10, 20, 300, 200, 1.5f);
  EXPECT_EQ(calls.back(), "SetBoundsAndZoomFactor 10,20,311,221 1.500000");
  view->SetBrowserVisible(false);
  EXPECT_EQ(calls.back(), "put_IsVisible 0");

  // Closing: every handler is removed while the browser still answers,
  // then the controller closes; the handlers and the doubles all go.
  calls.clear();
  view.reset();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "Close");
  EXPECT_EQ(webView->HandlersRegistered(), 0u) << "a handler outlived the editor";
  EXPECT_EQ(handlerCountsAtRemoval, std::vector<ULONG>(7, 0)) << "the engine kept a handler reference";
}

TEST_F(WebView2Contract, PageMessagesArriveAsUtf8InOrderAfterTheEventReturns)
{
  MakeReady();
  EXPECT_FALSE(Navigate(kApp));
  Post(L"{\"msg\":\"SAMFUI\",\"msgTag\":113}", kApp);
  Post(L"{\"t\":\"accord \u00e9\"}", L"https://lyranexus.app/pro/chords#2");
  EXPECT_TRUE(view->messages.empty()) << "handled inside the runtime's event";
  Drain();
  EXPECT_EQ(view->messages,
            (std::vector<std::string>{"{\"msg\":\"SAMFUI\",\"msgTag\":113}", "{\"t\":\"accord \xC3\xA9\"}"}));
}

// Each message's source (get_Source) is checked: only the document whose
// navigation was admitted speaks for the page, not one of another site a
// frame sent the top-level page to (which the owner refused).
TEST_F(WebView2Contract, PageMessagesFromAnotherDocumentAreDropped)
{
  MakeReady();
  EXPECT_FALSE(Navigate(kApp));
  view->allowNavigation = false;
  EXPECT_TRUE(Navigate(L"blob:https://evil.test/5b1c"));
  for (const wchar_t* source : {L"blob:https://evil.test/5b1c", L"https://evil.test/", L"about:blank",
                                L"https://lyranexus.app.evil.test/", L""})
    Post(L"{\"msg\":\"SAMFUI\",\"msgTag\":111}", source);
  Post(L"\"app\"", kApp);
  Drain();
  EXPECT_EQ(view->messages, std::vector<std::string>{"\"app\""});
}

TEST_F(WebView2Contract, NavigationIsAskedAtOnceAndCancelledWhenRefused)
{
  MakeReady();
  for (const bool allow : {true, false})
  {
    view->allowNavigation = allow;
    auto args = ComRef<FakeNavigationStartingArgs>::Adopt(new FakeNavigationStartingArgs(L"https://example.org/"));
    webView->navigationStarting.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                                      static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.Get()));
    // Checked without a Drain: the runtime reads the cancel flag when the event returns, so the
    // view's answer cannot be deferred as page messages are.
    EXPECT_EQ(args->cancel, allow ? FALSE : TRUE) << allow;
  }
  EXPECT_EQ(view->navigationsAsked, std::vector<std::string>(2, "https://example.org/"));

  // The failure comes first. If it raised "loaded" too, the list would hold two entries instead of
  // one.
  for (const bool success : {false, true})
  {
    auto args = ComRef<FakeNavigationCompletedArgs>::Adopt(new FakeNavigationCompletedArgs(success));
    webView->navigationCompleted.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                                       static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args.Get()));
  }
  EXPECT_EQ(view->events, std::vector<std::string>{"loaded"}) << "a failed navigation raises nothing";
}

// A refused navigation to a web or mail address opens in the system's
// program only when the user started it (IsUserInitiated), a few in a row.
TEST_F(WebView2Contract, RefusedLinksOpenOutsideOnlyWhenTheUserStartedThem)
{
  MakeReady();
  view->allowNavigation = false;
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(Navigate((L"https://elsewhere.test/n" + std::to_wstring(i)).c_str()));
  EXPECT_TRUE(Navigate(L"mailto:victim@example.test?subject=x"));
  Drain();
  EXPECT_TRUE(shell.opened.empty()) << "a script's own navigation launched a program";

  for (const wchar_t* uri : {L"https://elsewhere.test/doc", L"file:///C:/windows/win.ini", L"mailto:a@example.test",
                             L"https://elsewhere.test/3", L"https://elsewhere.test/4"})
    EXPECT_TRUE(Navigate(uri, true));
  EXPECT_TRUE(shell.opened.empty()) << "opened inside the runtime's event";
  Drain();
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://elsewhere.test/doc", "mailto:a@example.test",
                                                    "https://elsewhere.test/3"}));
}

TEST_F(WebView2Contract, NewWindowsNeverOpenAndWebLinksGoToTheShell)
{
  MakeReady();
  EXPECT_FALSE(Navigate(kApp));
  const struct
  {
    const wchar_t* uri;
    bool opened;
    BOOL userInitiated = TRUE;
    const wchar_t* source = kApp; // the frame that asked
    bool frameInfo = true;
  } cases[] = {
      {L"https://lyranexus.app/aide", true},
      {L"mailto:contact@example.org", true},
      {L"file:///C:/windows/win.ini", false},
      {L"javascript:alert(1)", false},
      {L"HTTPS://example.org/", false},                                     // the schemes are compared as written
      {L"https://example.org/ad", false, FALSE},                            // a script's own window.open
      {L"https://example.org/ad", false, TRUE, L"https://evil.test/frame"}, // a frame of another site
      {L"https://example.org/ad", false, TRUE, kApp, false},                // a runtime that cannot tell
  };
  for (const auto& c : cases)
  {
    shell.opened.clear();
    auto args = ComRef<FakeNewWindowArgs>::Adopt(new FakeNewWindowArgs(c.uri, c.source));
    args->userInitiated = c.userInitiated;
    args->frameInfo = c.frameInfo;
    webView->newWindowRequested.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                                      static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.Get()));
    EXPECT_EQ(args->handled, TRUE);
    EXPECT_TRUE(shell.opened.empty()) << "opened inside the runtime's event";
    Drain();
    EXPECT_EQ(shell.opened.size(), c.opened ? 1u : 0u) << Utf8(c.uri);
    if (c.opened && !shell.opened.empty())
    {
      EXPECT_EQ(shell.opened[0], Utf8(c.uri));
    }
  }
}

TEST_F(WebView2Contract, ScriptDialogsAreAnsweredThroughTheirDeferral)
{
  // Each dialog a minute after the last: the page is not flooding.
  struct PatientClock final : platform::ClockService
  {
    // Installs itself on construction and puts the previous clock back on destruction, at the end
    // of the test body. The view is destroyed later, in TearDown, when the usual clock is in place
    // again.
    PatientClock() : previous(platform::Install(static_cast<platform::ClockService*>(this))) {}
    ~PatientClock() override { platform::Install(previous); }
    // Each reading moves the time on by 60000, so the first gives 60001 and the second 120001.
    // Even two readings made for the same dialog are a minute apart.
    std::uint64_t TickCount() override { return now += 60000; }
    std::uint64_t now = 1;
    platform::ClockService* previous;
  } clock;
  MakeReady();
  // What is pressed and typed, then what the runtime must be told. OK accepts and Cancel refuses.
  // Typed text comes back only from an accepted prompt: in the last row "ignored" is entered, yet
  // the result stays empty.
  const struct
  {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
    int button;
    const wchar_t* typed;
    bool accepted;
    const wchar_t* result;
  } cases[] = {
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, IDOK, nullptr, true, L""},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, IDOK, nullptr, true, L""},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, IDCANCEL, nullptr, false, L""},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, IDOK, nullptr, true, L""},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, IDOK, L"Pont \u00e0 typed", true, L"Pont \u00e0 typed"},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, IDCANCEL, L"ignored", false, L""},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " button " << c.button);
    auto args = ComRef<FakeScriptDialogArgs>::Adopt(new FakeScriptDialogArgs(c.kind, L"Question ?", L"d\u00e9faut"));
    webView->scriptDialogOpening.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                                       static_cast<ICoreWebView2ScriptDialogOpeningEventArgs*>(args.Get()));
    // With a deferral taken, the event can return while the question stays open; the runtime waits
    // until Complete is called on it. The dialog itself is shown later, from the message loop.
    ASSERT_TRUE(args->deferral);
    EXPECT_EQ(args->deferral->completed, 0) << "answered inside the runtime's event";

    // Must come before the loop runs. The dialog is modal and keeps the thread in its own loop, so
    // the button can only be pressed by a timer that is already set.
    win32test::AnswerNextDialog(c.button, c.typed);
    ASSERT_TRUE(win32test::RunMessageLoopUntil([&] { return args->deferral->completed > 0; }));
    EXPECT_EQ(args->deferral->completed, 1);
    EXPECT_EQ(args->accepted, c.accepted);
    EXPECT_EQ(args->resultText, c.result);
    EXPECT_EQ(win32test::dialogAnswer.seenCaption, L"LyraNexus");
    if (c.kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT)
    {
      // AnswerDialogNow reads the field before it types, so this is the page's default text and
      // not the answer.
      EXPECT_EQ(win32test::dialogAnswer.seenField, L"d\u00e9faut");
    }
  }

  // Without a deferral the dialog is left to the page, unanswered.
  auto refused =
      ComRef<FakeScriptDialogArgs>::Adopt(new FakeScriptDialogArgs(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"x", L""));
  refused->failDeferral = true;
  webView->scriptDialogOpening.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                                     static_cast<ICoreWebView2ScriptDialogOpeningEventArgs*>(refused.Get()));
  // No answer timer is set for this case: a dialog shown here would wait for a button that nobody
  // presses.
  Drain();
  EXPECT_FALSE(refused->accepted);
}

TEST_F(WebView2Contract, DownloadsGoWhereTheOwnerChoseWithProgressAndCompletion)
{
  MakeReady();
  // Both rounds use this folder, so the file that the first round leaves is still there in the
  // second. That does no harm, as the refused download places no file.
  const std::string desktop = FreshFolder(L"LyranexusTestDesktop");
  const std::string path = view->chosenPath = desktop + "song.mid";
  for (const bool allowType : {true, false})
  {
    SCOPED_TRACE(allowType);
    view->allowType = allowType;
    view->events.clear();
    view->typesAsked.clear();
    view->proposedPaths.clear();
    calls.clear();
    auto download = ComRef<FakeDownload>::Adopt(new FakeDownload(L"audio/midi", 1024));
    auto args = ComRef<FakeDownloadStartingArgs>::Adopt(
        new FakeDownloadStartingArgs(download, L"C:\\users\\me\\Downloads\\song.mid"));
    webView->downloadStarting.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                                    static_cast<ICoreWebView2DownloadStartingEventArgs*>(args.Get()));
    std::vector<std::string> expected = {
        "DownloadStarting.put_Handled 1",
        "DownloadStarting.get_DownloadOperation",
        "Download.get_TotalBytesToReceive",
        "Download.get_MimeType",
    };
    // A refused type is cancelled as soon as it is known, but the sequence goes on: the path is
    // still asked for and the handlers are still added. This is how the owner hears "failed" with
    // the path when the runtime reports the interruption.
    if (!allowType)
      expected.push_back("DownloadStarting.put_Cancel 1");
    expected.insert(expected.end(), {"Download.get_ContentDisposition", "DownloadStarting.get_ResultFilePath",
                                     "DownloadStarting.get_DownloadOperation"});
    // Three more calls must follow the list: the staged path and the two handler registrations.
    // For an allowed type that makes 7 + 3 = 10, for a refused one 8 + 3 = 11. The assertion is
    // fatal because the lines below index into the log.
    ASSERT_GE(calls.size(), expected.size() + 3);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + std::ptrdiff_t(expected.size())), expected);
    // The browser writes into the plug-in's own folder, not at the path.
    const std::string staged = calls[expected.size()];
    EXPECT_TRUE(staged.starts_with("DownloadStarting.put_ResultFilePath ")) << staged;
    EXPECT_EQ(staged.find(desktop), std::string::npos) << staged;
    EXPECT_TRUE(staged.ends_with(".mid")) << staged;
    // The handlers are added last, after the result path has been set, so no progress or end is
    // reported for a download whose place is still undecided.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"add_BytesReceivedChanged", "add_StateChanged"}));
    EXPECT_EQ(args->handled, TRUE);

    download->Progress(512);
    // A state change that is not an end must leave the handlers in place and raise nothing. The
    // event list below would otherwise hold an entry too many.
    download->Finish(COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS); // not an end
    download->Finish(allowType ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
    EXPECT_EQ(view->typesAsked, std::vector<std::string>{"audio/midi"});
    EXPECT_EQ(view->proposedPaths, std::vector<std::string>{"C:\\users\\me\\Downloads\\song.mid"});
    EXPECT_EQ(view->events,
              (std::vector<std::string>{"progress 512/1024", (allowType ? "finished " : "failed ") + path}));
    if (allowType)
    {
      // The browser wrote into the staging folder, so content at the chosen path shows that the
      // finished file was moved there before the test looked.
      EXPECT_EQ(Contents(path), "downloaded");
    }
    // Both handlers go when the download ends, while the browser lives on.
    EXPECT_EQ(download->bytesReceivedChanged.Count() + download->stateChanged.Count(), 0u);
  }
  // Two handlers for each of the two downloads, none with a reference left.
  EXPECT_EQ(handlerCountsAtRemoval, std::vector<ULONG>(4, 0));
}

// The runtime writes a finished download at its result path whatever is
// there. A file that took the chosen name while the download ran (the
// user's, another download's) is kept: the download lands beside it under
// the next free name, and the owner hears of that name.
TEST_F(WebView2Contract, AFileThatTakesTheNameMeanwhileIsKeptAndTheDownloadLandsBesideIt)
{
  MakeReady();
  const std::string folder = FreshFolder(L"LyranexusTestDesktopTaken");
  view->chosenPath = folder + "accord.mid";
  // Starts a download of unknown size (-1) and leaves it running. Both starts below get the same
  // chosen path while no file is there yet, so the clash can only be settled at completion. The
  // returned reference keeps the download alive after its event arguments are gone.
  const auto start = [&](const char* content) {
    auto download = ComRef<FakeDownload>::Adopt(new FakeDownload(L"audio/midi", -1));
    download->content = content;
    auto args = ComRef<FakeDownloadStartingArgs>::Adopt(new FakeDownloadStartingArgs(download, L"accord.mid"));
    webView->downloadStarting.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                                    static_cast<ICoreWebView2DownloadStartingEventArgs*>(args.Get()));
    return download;
  };
  auto first = start("first");
  auto second = start("second");
  std::ofstream(std::filesystem::path(platform::win32::Widen(folder + "accord.mid"))) << "the user's own";
  // The first finds accord.mid taken and becomes "accord (1).mid". The second finds both names
  // taken and becomes "accord (2).mid".
  first->Finish(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
  second->Finish(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
  EXPECT_EQ(Contents(folder + "accord.mid"), "the user's own");
  EXPECT_EQ(Contents(folder + "accord (1).mid"), "first");
  EXPECT_EQ(Contents(folder + "accord (2).mid"), "second");
  EXPECT_EQ(view->events, (std::vector<std::string>{"finished " + folder + "accord (1).mid",
                                                    "finished " + folder + "accord (2).mid"}));
}

// Each environment stages its downloads in a folder of its own that it holds
// locked; a start removes the folders that no live environment holds (a host
// that ended in the middle of a download), never one that another holds.
TEST_F(WebView2Contract, AStartRemovesTheDownloadsCrashedHostsLeftButNoLiveOnes)
{
  const std::string userData = FreshFolder(L"LyranexusTestUserData");
  const std::filesystem::path downloads = std::filesystem::path(platform::win32::Widen(userData)) / L"Downloads";
  std::filesystem::create_directories(downloads / L"4242-1-0");
  std::ofstream(downloads / L"4242-1-0" / L"1.mid") << "partial";
  // The temporary stream closes at the end of the statement, so this lock file exists but nobody
  // holds it: what a host that ended leaves behind.
  std::ofstream(downloads / L"4242-1-0" / L"lock");
  std::filesystem::create_directories(downloads / L"4343-1-0");
  std::ofstream(downloads / L"4343-1-0" / L"1.mid") << "running";
  // Another host's environment, running: its lock is open as it holds it.
  HANDLE held = CreateFileW((downloads / L"4343-1-0" / L"lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The handle shares reading and writing but not deletion, so the lock file cannot be deleted
  // while it is open. Without the handle this folder would look abandoned like the other one, and
  // the test would prove nothing about live hosts.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  // Called on the engine directly, with no view. The folders are checked before the environment
  // completes, so the clean-up has to happen within this call.
  ASSERT_TRUE(engine.CreateEnvironment(userData, {}, [](std::shared_ptr<platform::BrowserEnvironment>) {}));
  EXPECT_FALSE(std::filesystem::exists(downloads / L"4242-1-0"));
  EXPECT_EQ(Contents(platform::win32::Narrow((downloads / L"4343-1-0" / L"1.mid").wstring())), "running");
  CloseHandle(held);
  // Answers the open request with a failure, so that no handler is left pending and no environment
  // is made.
  CompleteEnvironment(E_FAIL);
}

TEST_F(WebView2Contract, ClosingDuringADownloadRemovesItsHandlersToo)
{
  MakeReady();
  auto download = ComRef<FakeDownload>::Adopt(new FakeDownload(L"audio/midi", -1));
  auto args = ComRef<FakeDownloadStartingArgs>::Adopt(new FakeDownloadStartingArgs(download, L"C:\\song.mid"));
  webView->downloadStarting.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                                  static_cast<ICoreWebView2DownloadStartingEventArgs*>(args.Get()));
  ASSERT_EQ(download->bytesReceivedChanged.Count() + download->stateChanged.Count(), 2u);
  // No end of the download was reported. Its handlers sit on the download's own object, apart from
  // the seven on the web view, and closing the view has to remove both sets.
  view.reset();
  EXPECT_EQ(download->bytesReceivedChanged.Count() + download->stateChanged.Count(), 0u);
  EXPECT_EQ(webView->HandlersRegistered(), 0u);
}

// Each ProcessFailed kind leaves what the runtime leaves: a page that
// stopped answering is reloaded when the editor opens again, a page whose
// render process exited is reloaded at once, a browser process that exited
// leaves the notice and a fresh browser at the next open.
TEST_F(WebView2Contract, EachProcessFailureIsRecoveredAsTheRuntimeAllows)
{
  MakeReady();

  // Processes the runtime replaces by itself: the page runs on untouched.
  for (const auto kind :
       {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED})
    controller->FailProcess(kind);
  Drain();
  EXPECT_TRUE(NoticeText(parent).empty());
  EXPECT_EQ(webView->reloads, 0);

  // A page that stopped answering, reported again and again while it lasts:
  // reloaded once, when the user opens the editor again.
  controller->FailProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  controller->FailProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  Drain();
  EXPECT_EQ(webView->reloads, 0) << "a busy page recovers by itself";
  view->SetBrowserVisible(false);
  view->SetBrowserVisible(true);
  EXPECT_EQ(webView->reloads, 1);
  view->SetBrowserVisible(false);
  view->SetBrowserVisible(true);
  EXPECT_EQ(webView->reloads, 1) << "reloaded again without a new failure";

  // The page's render process exited: the runtime shows its error page; the
  // page is reloaded, with every handler still there for it.
  controller->FailProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  Drain();
  EXPECT_EQ(webView->reloads, 2);
  EXPECT_FALSE(controller->closed);
  EXPECT_EQ(webView->HandlersRegistered(), 7u);
  EXPECT_TRUE(NoticeText(parent).empty());
  EXPECT_TRUE(view->events.empty());

  // The browser process exited: the browser is closed for good.
  controller->FailProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  EXPECT_EQ(webView->HandlersRegistered(), 0u) << "the dead browser still raises events";
  EXPECT_EQ(handlerCountsAtRemoval, std::vector<ULONG>(7, 0)) << "the engine kept a handler reference";
  EXPECT_TRUE(NoticeText(parent).empty()) << "said inside the runtime's event";
  Drain();
  EXPECT_EQ(NoticeText(parent).rfind(L"LyraNexus", 0), 0u);
  EXPECT_EQ(view->events, std::vector<std::string>{"stopped"});
  view->events.clear();

  // Opening the editor again: a new environment, controller and browser.
  view->DestroyBrowser();
  EXPECT_TRUE(NoticeText(parent).empty());
  const ComRef<FakeWebView> dead = webView;
  MakeReady();
  EXPECT_NE(webView.Get(), dead.Get());
  EXPECT_EQ(webView->HandlersRegistered(), 7u);
}

TEST_F(WebView2Contract, ScriptsAndPagesPassThrough)
{
  MakeReady();
  std::vector<std::string> results;
  view->RunScript("lnVstPosition(1.5);", [&](const std::string& json) { results.push_back(json); });
  view->RunScript("void 0;", [&](const std::string& json) { results.push_back("second " + json); });
  EXPECT_EQ(webView->executed, (std::vector<std::string>{"lnVstPosition(1.5);", "void 0;"}));
  // The result is JSON, so the quotes belong to the string and reach the callback with it.
  webView->CompleteScript(L"\"\u00e9t\u00e9\"");
  webView->CompleteScript(nullptr); // no result text: the callback is not called
  // The second callback would have added an entry starting with "second ". One plain entry shows
  // that each result went to the script it belongs to and that the missing one was dropped.
  EXPECT_EQ(results, std::vector<std::string>{"\"\xC3\xA9t\xC3\xA9\""});

  view->ShowHtml("<p>Connexion \xE2\x80\xA6</p>");
  EXPECT_EQ(webView->pages, std::vector<std::string>{"<p>Connexion \xE2\x80\xA6</p>"});
}

TEST_F(WebView2Contract, LateEnvironmentCompletionAfterTheViewIsGoneDoesNothing)
{
  view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
  view.reset();
  environment = CompleteEnvironment();
  // The engine's handler outlives the view that asked, so it has to notice that its owner is gone.
  // Going on would ask for a controller on behalf of a destroyed view.
  EXPECT_FALSE(Called("CreateCoreWebView2Controller"));
  environment.Reset();
}

TEST_F(WebView2Contract, LateControllerCompletionAfterTheViewIsGoneDoesNothing)
{
  view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
  environment = CompleteEnvironment();
  view.reset();
  controller = environment->CompleteController();
  // The same one step later: the controller arrives, but its browser is not even asked for.
  EXPECT_FALSE(Called("get_CoreWebView2"));
}

TEST_F(WebView2Contract, NoEnvironmentOrNoBrowserStopsTheSequence)
{
  // The creation fails at once: the window tells the user.
  environmentRequest.failAtOnce = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
  EXPECT_EQ(engine.LastResult(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(NoticeText(parent).rfind(L"LyraNexus", 0), 0u);
  EXPECT_EQ(environmentRequest.pending, nullptr);

  // The runtime reports a failure later: the same notice.
  view->DestroyBrowser();
  EXPECT_TRUE(NoticeText(parent).empty());
  environmentRequest.failAtOnce = S_OK;
  view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
  CompleteEnvironment(E_ACCESSDENIED);
  EXPECT_EQ(engine.LastResult(), E_ACCESSDENIED);
  EXPECT_EQ(NoticeText(parent).rfind(L"LyraNexus", 0), 0u);
  // Each failure tells the owner, so that the next open tries again.
  EXPECT_EQ(view->events, (std::vector<std::string>{"stopped", "stopped"}));

  // A controller without a browser: no page, no ready notification.
  view->DestroyBrowser();
  calls.clear();
  view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
  environment = CompleteEnvironment();
  controller = environment->CompleteController(false);
  // The controller that came without a browser is closed, and the window
  // says the browser stopped.
  EXPECT_EQ(CallsFrom("get_CoreWebView2"), (std::vector<std::string>{"get_CoreWebView2", "Close"}));
  EXPECT_EQ(NoticeText(parent).rfind(L"LyraNexus", 0), 0u);
  EXPECT_EQ(view->events, (std::vector<std::string>{"stopped", "stopped", "stopped"}));
}

TEST_F(WebView2Contract, TransparentBackgroundIsSetBeforeTheBounds)
{
  view->Embedded().transparentBackground = true;
  MakeReady();
  const std::vector<std::string> tail(calls.end() - 2, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"put_RasterizationScale 1.000000", "put_Bounds 0,0,0,0"}));
  EXPECT_TRUE(Called("put_DefaultBackgroundColor"));
  const COREWEBVIEW2_COLOR color = controller->background;
  EXPECT_EQ(color.A + color.R + color.G + color.B, 0);
}

// The plug-in itself on the engine: the connection page once the browser is
// ready, the web app's announcement answered with the project state, and
// nothing of the runtime left once the plug-in is released.
TEST_F(WebView2Contract, PluginShowsItsPageAnswersTheAppAndLeavesNothingBehind)
{
  view.reset();
  auto* plugin = new LyranexusVST;
  plugin->AttachEditor(reinterpret_cast<platform::WindowHandle>(parent));
  environment = CompleteEnvironment();
  ASSERT_TRUE(environment->pending != nullptr);
  controller = environment->CompleteController();
  webView = controller->webView;
  win32test::RunMessageLoopUntil([&] { return !webView->pages.empty(); }, 2000);
  ASSERT_EQ(webView->pages.size(), 1u);
  EXPECT_NE(webView->pages[0].find("https://"), std::string::npos) << "the connection page probes the app";

  // The connection page (about:blank, as WebView2 gives NavigateToString's
  // documents) loads, then the app; a blank page the app's frame asks for
  // afterwards does not, and its document's messages are not the app's.
  EXPECT_FALSE(Navigate(L"about:blank"));
  EXPECT_FALSE(Navigate(kApp));
  EXPECT_TRUE(Navigate(L"about:blank"));
  EXPECT_TRUE(Navigate(L"data:text/html,x"));
  const auto stateSent = [&] {
    return std::any_of(webView->executed.begin(), webView->executed.end(),
                       [](const std::string& script) { return script.find("lnVstEtat") != std::string::npos; });
  };
  Post(L"{\"msg\":\"SAMFUI\",\"msgTag\":113,\"ctrlTag\":-1}", L"about:blank");
  win32test::RunMessageLoopFor(50);
  EXPECT_FALSE(stateSent()) << "answered a document that is not the app's";
  Post(L"{\"msg\":\"SAMFUI\",\"msgTag\":113,\"ctrlTag\":-1}", kApp);
  // The app's script sending the page elsewhere launches nothing, even after
  // the plug-in's idle ticks; the user's own link opens outside.
  EXPECT_TRUE(Navigate(L"https://elsewhere.test/n0"));
  EXPECT_TRUE(Navigate(L"mailto:victim@example.test?subject=x"));
  win32test::RunMessageLoopFor(150);
  EXPECT_TRUE(shell.opened.empty()) << shell.opened.front();
  EXPECT_TRUE(Navigate(L"https://elsewhere.test/doc", true));
  EXPECT_TRUE(win32test::RunMessageLoopUntil([&] { return !shell.opened.empty(); }, 2000));
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://elsewhere.test/doc"});
  EXPECT_TRUE(win32test::RunMessageLoopUntil(stateSent, 2000));
  while (!webView->pendingScripts.empty())
    webView->CompleteScript(L"null");

  plugin->DetachEditor();
  plugin->release();
  win32test::RunMessageLoopFor(20);
  EXPECT_TRUE(controller->closed);
  EXPECT_EQ(webView->HandlersRegistered(), 0u);
  EXPECT_TRUE(
      std::all_of(handlerCountsAtRemoval.begin(), handlerCountsAtRemoval.end(), [](ULONG left) { return left == 0; }));
}

// The whole text of the notice a browser shows in `parent`; empty without one.
std::wstring FullNoticeText(HWND parent)
{
  HWND notice = FindWindowExW(parent, nullptr, L"Static", nullptr);
  if (notice == nullptr)
    return {};
  // One character more than the length, for the terminator that GetWindowTextW writes. The call
  // returns the count without it, and resize cuts the string to that: a text of 9 gets a buffer of
  // 10 and ends at 9.
  std::wstring text(size_t(GetWindowTextLengthW(notice)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(notice, text.data(), int(text.size()))));
  return text;
}

// The browser's process exits under the plug-in's open editor, as the runtime
// reports it: the window names the cause, and the next open of the editor
// makes a fresh browser.
TEST_F(WebView2Contract, PluginWhoseBrowserDiedSaysSoAndMakesAFreshBrowserOnReopening)
{
  view.reset();
  auto* plugin = new LyranexusVST;
  plugin->AttachEditor(reinterpret_cast<platform::WindowHandle>(parent));
  environment = CompleteEnvironment();
  controller = environment->CompleteController();
  webView = controller->webView;
  // The plug-in puts a window of its own between the host's and the browser, so the notice is a
  // child of this window and not of `parent`.
  HWND editor = FindWindowExW(parent, nullptr, L"LyranexusHostWndClass", nullptr);
  ASSERT_NE(editor, nullptr);

  auto failed = ComRef<FakeProcessFailedArgs>::Adopt(
      new FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED));
  webView->processFailed.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                               static_cast<ICoreWebView2ProcessFailedEventArgs*>(failed.Get()));
  Drain();
  EXPECT_TRUE(controller->closed);
  const std::wstring notice = FullNoticeText(editor);
  EXPECT_NE(notice.find(L"The editor's browser stopped"), std::wstring::npos) << notice;
  EXPECT_EQ(notice.find(L"WebView2 Runtime"), std::wstring::npos) << "the runtime is not missing";

  // Closed and opened again by the host: a new environment, controller and browser.
  plugin->DetachEditor();
  plugin->AttachEditor(reinterpret_cast<platform::WindowHandle>(parent));
  // A browser kept from before would leave no request open. This is fatal because completing a
  // request that does not exist could not go on.
  ASSERT_NE(environmentRequest.pending, nullptr) << "no new browser was asked for";
  const ComRef<FakeWebView> dead = webView;
  environment = CompleteEnvironment();
  controller = environment->CompleteController();
  webView = controller->webView;
  EXPECT_NE(webView.Get(), dead.Get());
  EXPECT_TRUE(FullNoticeText(editor).empty());
  EXPECT_TRUE(win32test::RunMessageLoopUntil([&] { return !webView->pages.empty(); }, 2000)) << "the connection page";

  plugin->DetachEditor();
  plugin->release();
  win32test::RunMessageLoopFor(20);
}

// The notice's pixels, as its window shows them.
std::vector<COLORREF> NoticePixels(HWND notice)
{
  RECT area{};
  GetClientRect(notice, &area);
  HDC window = GetDC(notice);
  HDC memory = CreateCompatibleDC(window);
  // Made from the window's DC, as a new memory DC holds a one-pixel monochrome bitmap and a bitmap
  // compatible with it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(window, area.right, area.bottom);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, area.right, area.bottom, window, 0, 0, SRCCOPY);
  std::vector<COLORREF> pixels;
  // Samples every second pixel in both directions, a quarter of the picture: a client area of 800
  // x 400 gives 400 x 200 = 80000 values. Two pictures of different sizes differ in length and so
  // compare unequal.
  for (int y = 0; y < area.bottom; y += 2)
    for (int x = 0; x < area.right; x += 2)
      pixels.push_back(GetPixel(memory, x, y));
  // The bitmap has to leave the DC before it is deleted, since GDI does not delete an object that
  // is still selected.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(notice, window);
  return pixels;
}

// The host resizes the editor while it shows the notice: what the window
// shows is what a full repaint at the new size shows (the text centred for
// the new width, no copy of the old layout left).
TEST(Win32BrowserEngineTest, TheNoticeIsRepaintedWholeWhenItsSizeChanges)
{
  Win32BrowserEngine engine{&wv2test::CreateEnvironment};
  platform::BrowserEngine* previous = platform::Install(static_cast<platform::BrowserEngine*>(&engine));
  environmentRequest = {};
  environmentRequest.failAtOnce = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // Shown, because the pixels are read from the window's DC and a hidden window has nothing to
  // copy.
  HWND parent = win32test::MakeTopWindow(true);
  ASSERT_NE(parent, nullptr);
  {
    // The view lives in a block of its own, so it is gone before the engine is put back and the
    // parent destroyed.
    auto view = MakeView();
    view->SetBrowserBounds(0, 0, 500, 300, 1.0f);
    view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
    HWND notice = FindWindowExW(parent, nullptr, L"Static", nullptr);
    ASSERT_NE(notice, nullptr);
    win32test::RunMessageLoopFor(50);

    // Starting from 500 x 300, the notice grows, then becomes narrower but higher, then grows
    // again. Each width moves the centre of the text, so a window that painted just the uncovered
    // strip would keep text at the old place.
    for (const auto& [width, height] : {std::pair{800, 400}, std::pair{640, 420}, std::pair{900, 600}})
    {
      SCOPED_TRACE(testing::Message() << width << " x " << height);
      view->SetBrowserBounds(0, 0, float(width), float(height), 1.0f);
      win32test::RunMessageLoopFor(50);
      // Taken before the forced repaint: this is what the resize alone left on the screen. The
      // second picture is the reference.
      const std::vector<COLORREF> shown = NoticePixels(notice);
      RedrawWindow(notice, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      win32test::RunMessageLoopFor(50);
      EXPECT_TRUE(shown == NoticePixels(notice)) << "a forced repaint changed the picture";
    }
  }
  platform::Install(previous);
  DestroyWindow(parent);
  win32test::RunMessageLoopFor(10);
}

// The real loader beside this program, on a machine without the runtime:
// the engine reports the loader's failure and the browser shows the notice.
TEST(Win32BrowserEngineTest, RealLoaderWithoutRuntimeLeadsToTheNotice)
{
  Win32BrowserEngine engine;
  platform::BrowserEngine* previous = platform::Install(static_cast<platform::BrowserEngine*>(&engine));
  HWND parent = win32test::MakeTopWindow();
  ASSERT_NE(parent, nullptr);
  {
    auto view = MakeView();
    view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
    win32test::RunMessageLoopUntil([&] { return !NoticeText(parent).empty(); }, 3000);
    // The loader's answer when it finds no runtime (not ERROR_MOD_NOT_FOUND,
    // which would mean the loader itself was missing).
    EXPECT_EQ(engine.LastResult(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << std::hex << engine.LastResult();
    EXPECT_EQ(NoticeText(parent).rfind(L"LyraNexus", 0), 0u);
    EXPECT_EQ(view->events, std::vector<std::string>{"stopped"});
  }
  platform::Install(previous);
  DestroyWindow(parent);
}

// WebView2 lives in a single-threaded COM apartment of the thread that makes
// it: the browser enters one there and leaves it when it goes, on a thread
// without COM as on a host's own apartment thread, whose apartment stays.
TEST_F(WebView2Contract, TheBrowserEntersASingleThreadedApartmentAndLeavesItWhenItGoes)
{
  const auto apartment = [] {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) ? int(type) : -1;
  };
  ASSERT_EQ(apartment(), -1) << "the test thread starts without COM";
  for (const bool hostApartment : {false, true})
  {
    SCOPED_TRACE(hostApartment);
    if (hostApartment)
    {
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    view = MakeView();
    MakeReady();
    EXPECT_EQ(apartment(), int(APTTYPE_MAINSTA)) << "no apartment for the browser";
    view.reset();
    EXPECT_EQ(apartment(), hostApartment ? int(APTTYPE_MAINSTA) : -1) << "the apartment was not left as found";
    if (hostApartment)
      CoUninitialize();
    webView.Reset();
    controller.Reset();
    environment.Reset();
  }
}

// A host whose interface thread is in the multithreaded apartment: WebView2
// cannot live there, and the notice says so rather than asking for the
// runtime to be installed.
TEST_F(WebView2Contract, AHostThreadInTheMultithreadedApartmentIsNamedInTheNotice)
{
  std::wstring notice;
  bool asked = true;
  std::thread host([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HWND frame = win32test::MakeTopWindow();
    {
      auto threadView = MakeView();
      threadView->CreateBrowser(reinterpret_cast<platform::WindowHandle>(frame));
      notice = FullNoticeText(frame);
      asked = environmentRequest.pending != nullptr;
      EXPECT_EQ(threadView->events, std::vector<std::string>{"stopped"});
    }
    DestroyWindow(frame);
    CoUninitialize();
  });
  host.join();
  EXPECT_FALSE(asked) << "a browser was asked for on a thread it cannot live on";
  EXPECT_EQ(notice, platform::win32::Widen(EmbeddedBrowser::kUnusableThreadNotice));
}

// Another host process (another DAW, a plug-in bridge, a host with the
// compatibility DPI override) runs the shared folder's browser with other
// launch settings: this process's browser goes to a folder of its own kind
// beside the shared one, and only when that one is taken the same way the
// notice names the cause; each failure is tried again at the next open.
TEST_F(WebView2Contract, AFolderInUseWithOtherLaunchSettingsSendsTheBrowserToAFolderOfThisKindOfProcess)
{
  view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
  const std::string shared = environmentRequest.userDataFolder;
  browserProcesses[shared] = "another host's DPI awareness";
  environment = CompleteEnvironment();
  EXPECT_FALSE(environment->CompleteController()) << "the runtime refuses";
  ASSERT_NE(environmentRequest.pending, nullptr) << "no browser in a folder of its own";
  const std::string own = environmentRequest.userDataFolder;
  EXPECT_TRUE(own.starts_with(shared + "\\test_win32-")) << own;
  EXPECT_GT(own.size(), (shared + "\\test_win32-").size()) << "the DPI awareness is part of the name";
  environment = CompleteEnvironment();
  controller = environment->CompleteController();
  ASSERT_TRUE(controller);
  EXPECT_EQ(view->events, std::vector<std::string>{"ready"});
  EXPECT_TRUE(FullNoticeText(parent).empty());

  // Both folders taken by browsers with other settings.
  view->DestroyBrowser();
  view->events.clear();
  controller.Reset();
  browserProcesses[own] = "yet another";
  view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
  environment = CompleteEnvironment();
  environment->CompleteController();
  environment = CompleteEnvironment();
  environment->CompleteController();
  EXPECT_EQ(environmentRequest.pending, nullptr);
  EXPECT_EQ(FullNoticeText(parent), platform::win32::Widen(EmbeddedBrowser::kFolderInUseNotice));
  EXPECT_EQ(view->events, std::vector<std::string>{"stopped"});
  EXPECT_EQ(engine.LastFailure().kind, platform::BrowserFailureKind::folderInUse);

  // The next open tries again, and a controller creation that fails at once
  // is a failed creation too, with its code.
  view->DestroyBrowser();
  view->events.clear();
  browserProcesses.clear();
  view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
  ASSERT_NE(environmentRequest.pending, nullptr);
  environment = CompleteEnvironment();
  ASSERT_TRUE(environment);
  environment.Reset();
  view->DestroyBrowser();
  view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
  FakeEnvironment* refusing = nullptr;
  {
    // The environment refuses the controller as soon as it is asked.
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler = environmentRequest.pending;
    environmentRequest.pending = nullptr;
    environment = ComRef<FakeEnvironment>::Adopt(new FakeEnvironment);
    refusing = environment.Get();
    refusing->failAtOnce = E_UNEXPECTED;
    handler->Invoke(S_OK, environment.Get());
    handler->Release();
  }
  const std::wstring notice = FullNoticeText(parent);
  EXPECT_EQ(notice.rfind(platform::win32::Widen(EmbeddedBrowser::kOtherFailureNotice), 0), 0u) << notice;
  EXPECT_NE(notice.find(L"0x8000FFFF"), std::wstring::npos) << notice;
  EXPECT_EQ(view->events, (std::vector<std::string>{"stopped"}));
}

// The browser's own keys and gestures never act in the editor: no reload,
// printing, find or zoom of the page (the page's zoom is the plug-in's), no
// status bar, swipe navigation or autofill; scripts and messages stay on.
// A runtime without the later settings interfaces still gets the rest.
TEST_F(WebView2Contract, TheBrowsersOwnKeysAndGesturesAreOff)
{
  for (const bool older : {false, true})
  {
    SCOPED_TRACE(older);
    olderRuntime = older;
    view = MakeView();
    MakeReady();
    const FakeSettings& settings = *webView->settings.Get();
    const struct
    {
      const char* name;
      BOOL value;
    } expected[] = {
        {"IsScriptEnabled", TRUE},
        {"IsWebMessageEnabled", TRUE},
        {"IsZoomControlEnabled", FALSE},
        {"IsStatusBarEnabled", FALSE},
        {"AreBrowserAcceleratorKeysEnabled", older ? TRUE : FALSE},
        {"IsGeneralAutofillEnabled", older ? TRUE : FALSE},
        {"IsPinchZoomEnabled", older ? TRUE : FALSE},
        {"IsSwipeNavigationEnabled", older ? TRUE : FALSE},
    };
    for (const auto& setting : expected)
      EXPECT_EQ(settings.Value(setting.name), setting.value) << setting.name;
    view.reset();
    webView.Reset();
    controller.Reset();
    environment.Reset();
  }
}

// A user-data folder that cannot be made (its parent is a file, a full or
// read-only profile): the engine is not asked, and the notice says why.
TEST_F(WebView2Contract, AFolderThatCannotBeWrittenIsNamedInTheNotice)
{
  struct BlockedFolders final : platform::FolderService
  {
    BlockedFolders() : previous(platform::Install(static_cast<platform::FolderService*>(this))) {}
    ~BlockedFolders() override { platform::Install(previous); }
    std::string AppDataFolder() override { return blocked; }
    std::string DesktopFolder() override { return blocked; }
    std::string TempFolder() override { return blocked; }
    bool CreateFolder(const std::string&) override { return false; }
    bool CreatePrivateFolder(const std::string&) override { return false; }
    bool ReadRegularFile(const std::string&, std::size_t, std::string&) override { return false; }
    bool PathExists(const std::string&) override { return true; }
    bool FolderExists(const std::string&) override { return false; }
    std::string blocked;
    platform::FolderService* previous;
  } folders;
  const std::string root = FreshFolder(L"LyranexusTestBlockedAppData");
  folders.blocked = root + "a file";
  std::ofstream(std::filesystem::path(platform::win32::Widen(folders.blocked))) << "not a folder";

  view->CreateBrowser(reinterpret_cast<platform::WindowHandle>(parent));
  EXPECT_EQ(environmentRequest.pending, nullptr) << "the engine was asked for a folder that cannot be";
  EXPECT_EQ(FullNoticeText(parent), platform::win32::Widen(EmbeddedBrowser::kFolderNotWritableNotice));
  EXPECT_EQ(engine.LastFailure().kind, platform::BrowserFailureKind::folderNotWritable);
  EXPECT_EQ(view->events, std::vector<std::string>{"stopped"});
}

// The editor's scale is the page's: the runtime stops following the monitor
// (which ignores a host's own scale and doubles Windows' text size) and
// draws at the editor's scale, set again at each change.
TEST_F(WebView2Contract, ThePageIsDrawnAtTheEditorsScaleNotTheMonitors)
{
  FakeController::textScaleFactor = 1.5; // Windows' text size at 150 %
  view->SetBrowserScale(1.25f);
  MakeReady();
  EXPECT_EQ(controller->detectMonitorScale, FALSE);
  EXPECT_DOUBLE_EQ(controller->rasterizationScale, 1.25);
  controller->MonitorScaleChanged(2.0); // the window moved to a 200 % monitor
  EXPECT_DOUBLE_EQ(controller->rasterizationScale, 1.25);
  view->SetBrowserScale(2.0f);
  EXPECT_DOUBLE_EQ(controller->rasterizationScale, 2.0);

  // A runtime without the setting keeps its own scale, and the editor its page.
  view.reset();
  webView.Reset();
  controller.Reset();
  environment.Reset();
  olderRuntime = true;
  view = MakeView();
  view->SetBrowserScale(1.25f);
  MakeReady();
  EXPECT_DOUBLE_EQ(controller->rasterizationScale, 1.5);
}

// The host moves its window with the editor open: WebView2 is told, so that
// its drop-downs and find box open where the page is.
TEST_F(WebView2Contract, AMoveOfTheHostsWindowIsToldToTheBrowser)
{
  view.reset();
  auto* plugin = new LyranexusVST;
  plugin->AttachEditor(reinterpret_cast<platform::WindowHandle>(parent));
  environment = CompleteEnvironment();
  controller = environment->CompleteController();
  webView = controller->webView;
  plugin->IdleTick();
  calls.clear();
  SetWindowPos(parent, nullptr, 240, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  plugin->IdleTick();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "NotifyParentWindowPositionChanged"), 1);
  plugin->DetachEditor();
  plugin->release();
  win32test::RunMessageLoopFor(20);
}

} // namespace
