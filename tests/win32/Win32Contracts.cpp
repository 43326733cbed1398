// The platform contracts on Win32 under Wine: the backends the module
// installs (Win32Backends.cpp), the thread's real message loop, the Wine
// prefix's user profile.

#include "contracts/BrowserEngineContract.h"
#include "contracts/DialogContract.h"
#include "contracts/DragDropContract.h"
#include "contracts/FolderContract.h"
#include "contracts/InputContract.h"
#include "contracts/ShellContract.h"
#include "contracts/TimerContract.h"
#include "contracts/UiThreadContract.h"
#include "contracts/WindowSystemContract.h"

#include <windows.h>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32BrowserEngine.h"
#include "win32/DropTarget.h"
#include "win32/MessageLoop.h"
#include "win32/TestWindows.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace
{

class Win32Backend
{
public:
  // Only schemes listed in replaced are written back, so this also works when AssociateRecorder
  // gave up halfway or never ran.
  ~Win32Backend()
  {
    for (const auto& [scheme, original] : replaced)
      WriteCommand(CommandKey(scheme), original);
    for (HWND window : hostWindows)
      DestroyWindow(window);
  }

  bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs)
  {
    return win32test::RunMessageLoopUntil(done, limitMs);
  }
  platform::WindowHandle HostWindow()
  {
    HWND window = win32test::MakeTopWindow(true);
    hostWindows.push_back(window);
    return reinterpret_cast<platform::WindowHandle>(window);
  }
  bool WriteFile(const std::string& path, const std::string& bytes = "x")
  {
    HANDLE file = CreateFileW(platform::win32::Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    DWORD written = 0;
    const bool whole =
        ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return whole;
  }
  void RemoveAll(const std::string& path)
  {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(platform::win32::Widen(path)), ignored);
  }

  void AnswerNextDialog(bool ok, const std::string& typed)
  {
    typedText = platform::win32::Widen(typed);
    win32test::AnswerNextDialog(ok ? IDOK : IDCANCEL, typedText.c_str());
  }

  // A host window under the cursor with an OLE drop target.
  void OfferDropTarget(bool accept)
  {
    // Saves the paths the previous window received before that window is replaced.
    WithdrawDropTarget();
    dropWindow = std::make_unique<win32test::HostDropWindow>(accept);
    EXPECT_TRUE(dropWindow->Ready());
  }
  void WithdrawDropTarget()
  {
    if (dropWindow == nullptr)
      return;
    // Must come before the reset, as DroppedFiles reads the live window too. With a in dropped and
    // b in the window, dropped becomes a, b, and later calls still return a, b.
    dropped = DroppedFiles();
    dropWindow.reset();
  }
  std::vector<std::string> DroppedFiles()
  {
    std::vector<std::string> paths = dropped;
    if (dropWindow != nullptr)
      paths.insert(paths.end(), dropWindow->target.paths.begin(), dropWindow->target.paths.end());
    return paths;
  }

  // The association of the three schemes points at cmd.exe, which writes the
  // address to a log: ShellExecuteW starts it instead of the prefix's browser
  // (and through that the desktop's). Unless the system reads the
  // association back as ours, only refusals are tried.
  bool RunsOpener()
  {
    // A failed attempt is remembered as well, so the registry is changed at most once per backend.
    if (!opener.has_value())
      opener = AssociateRecorder();
    return *opener;
  }
  std::vector<std::string> OpenedUrls()
  {
    std::vector<std::string> urls;
    // No log yet means nothing was opened, which gives an empty list.
    std::FILE* file = _wfopen(OpenerLog().c_str(), L"rb");
    if (file == nullptr)
      return urls;
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
    {
      // An address counts only once its newline is there; an unfinished last line is left out, and
      // the next call reads the log afresh.
      if (c != '\n')
      {
        if (c != '\r' && c != '"')
          line += static_cast<char>(c);
        continue;
      }
      // echo writes a space before the redirection
      while (!line.empty() && line.back() == ' ')
        line.pop_back();
      urls.push_back(line);
      line.clear();
    }
    std::fclose(file);
    return urls;
  }
  bool HoldsOpener() { return false; }
  void HoldOpener(bool) {}
  std::vector<std::string> FinishedUrls() { return {}; }

private:
  static constexpr const wchar_t* kSchemes[] = {L"http", L"https", L"mailto"};

  static std::wstring OpenerLog()
  {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns a path ending in a backslash, so the name is appended directly.
    return std::wstring(temp) + L"LnShellContract.log";
  }
  static std::wstring CommandKey(const wchar_t* scheme)
  {
    return std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command";
  }
  static std::optional<std::wstring> ReadCommand(HKEY root, const std::wstring& key)
  {
    wchar_t read[1024] = {};
    // In bytes, not characters. A value that does not fit the buffer fails the read and gives
    // nullopt.
    DWORD size = sizeof read;
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, read, &size) != ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(read);
  }
  static bool WriteCommand(const std::wstring& key, const std::wstring& command)
  {
    // The registry wants bytes including the terminating null: 7 characters give 16.
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, command.c_str(),
                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  // The test prefix's own association (the system reads the machine's
  // classes only), put back as it was when the test ends.
  bool AssociateRecorder()
  {
    // Addresses logged by an earlier run would otherwise show up in OpenedUrls.
    DeleteFileW(OpenerLog().c_str());
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // The quotes keep cmd from treating an & in the address as a command separator, and >> keeps
    // earlier addresses; OpenedUrls strips the quotes again.
    const std::wstring command = std::wstring(system) + L"\\cmd.exe /c echo \"%1\">>\"" + OpenerLog() + L"\"";
    for (const wchar_t* scheme : kSchemes)
    {
      const std::optional<std::wstring> original = ReadCommand(HKEY_LOCAL_MACHINE, CommandKey(scheme));
      // Without an original there would be nothing to restore, so the key is not written at all.
      if (!original.has_value() || !WriteCommand(CommandKey(scheme), command))
        return false;
      // Recorded before the check below, so the destructor restores this scheme even if that check
      // fails.
      replaced.emplace_back(scheme, *original);
      const std::wstring merged = std::wstring(scheme) + L"\\shell\\open\\command";
      if (ReadCommand(HKEY_CLASSES_ROOT, merged) != command)
        return false;
    }
    return true;
  }

  // Empty until RunsOpener is first asked, then its lasting answer.
  std::optional<bool> opener;
  std::vector<std::pair<const wchar_t*, std::wstring>> replaced;
  std::vector<HWND> hostWindows;
  std::unique_ptr<win32test::HostDropWindow> dropWindow;
  std::vector<std::string> dropped;
  std::wstring typedText;
};

// The WebView2 engine with the real loader beside this program, on a
// machine without the runtime: no WebView2 runtime runs under Wine, so only
// its absence is held to the contract here (what the engine does with a
// runtime is pinned against doubles of its objects, Win32BrowserEngineTest).
class Win32Engine
{
public:
  static constexpr bool kRunsScripts = false;
  std::string Missing() { return {}; }
  platform::BrowserEngine& Get() { return engine; }
  void Turn() { win32test::RunMessageLoopFor(5); }
  void RemoveRuntime() {} // none is installed
  std::string Folder()
  {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    return platform::win32::Narrow(temp) + "LnBrowserContract";
  }

private:
  platform::win32::Win32BrowserEngine engine;
};

} // namespace

namespace contracts
{
INSTANTIATE_TYPED_TEST_SUITE_P(WebView2, BrowserRuntimeContract, Win32Engine);
// The rest of the browser contract needs a running WebView2 Runtime, which
// Wine does not have.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BrowserEngineContract);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, WindowSystemContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, TimerContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, FolderContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, InputContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, DialogContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, DragDropContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, ShellContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, UiThreadContract, Win32Backend);
} // namespace contracts
