// The platform contracts on Win32 under Wine: the backends the module
// installs (Win32Backends.cpp), the thread's real message loop, the Wine
// prefix's user profile.

#include "contracts/DialogContract.h"
#include "contracts/DragDropContract.h"
#include "contracts/FolderContract.h"
#include "contracts/InputContract.h"
#include "contracts/ShellContract.h"
#include "contracts/TimerContract.h"
#include "contracts/WindowSystemContract.h"

#include <windows.h>

#include "platform/win32/WideText.h"
#include "win32/DropTarget.h"
#include "win32/MessageLoop.h"
#include "win32/TestWindows.h"

#include <filesystem>
#include <memory>

namespace
{

class Win32Backend
{
public:
  ~Win32Backend()
  {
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
  bool WriteFile(const std::string& path)
  {
    HANDLE file = CreateFileW(platform::win32::Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    CloseHandle(file);
    return true;
  }
  void RemoveAll(const std::string& path)
  {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(platform::win32::Widen(path)), ignored);
  }

  void AnswerNextDialog(int button, const std::string& typed)
  {
    typedText = platform::win32::Widen(typed);
    win32test::AnswerNextDialog(button, typedText.c_str());
  }

  // A host window under the cursor with an OLE drop target.
  void OfferDropTarget(bool accept)
  {
    WithdrawDropTarget();
    dropWindow = std::make_unique<win32test::HostDropWindow>(accept);
    EXPECT_TRUE(dropWindow->Ready());
  }
  void WithdrawDropTarget()
  {
    if (dropWindow == nullptr)
      return;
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

  // ShellExecuteW of an accepted address would start the prefix's browser
  // (and through it the desktop's): only refusals are tried here.
  static constexpr bool kRunsOpener = false;
  std::vector<std::string> OpenedUrls() { return {}; }
  std::vector<std::string> FinishedUrls() { return {}; }
  void HoldOpener(bool) {}

private:
  std::vector<HWND> hostWindows;
  std::unique_ptr<win32test::HostDropWindow> dropWindow;
  std::vector<std::string> dropped;
  std::wstring typedText;
};

} // namespace

namespace contracts
{
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, WindowSystemContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, TimerContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, FolderContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, InputContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, DialogContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, DragDropContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, ShellContract, Win32Backend);
} // namespace contracts
