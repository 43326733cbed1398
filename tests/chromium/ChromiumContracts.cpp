// The browser engine's contract on Chromium, headless: the page's actions
// are real JavaScript in a real page, and a click's gesture is the one
// DevTools gives a script it runs for the user.

#include "ChromiumSupport.h"

#include "contracts/BrowserEngineContract.h"

#include "core/Base64.h"
#include "platform/linux/ChromiumBrowserCore.h"
#include "platform/linux/ChromiumEnvironment.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

using platform::chromium::ChromiumBrowserEngine;
using platform::chromium::LaunchOptions;

// The type argument of both suites at the end, whose tests act on the page through its members.
// The options outlive each engine, so a relaunched one stays headless and offline.
class ChromiumEngine
{
public:
  static constexpr bool kRunsScripts = true;

  ChromiumEngine()
  {
    // Nothing leaves the machine.
    options.headless = true;
    // Every host name fails to resolve, so a page sent to a web address needs no network.
    options.extraArguments = {"--host-resolver-rules=MAP * ~NOTFOUND"};
    engine = std::make_unique<ChromiumBrowserEngine>(options);
  }
  ~ChromiumEngine()
  {
    // The engine goes first: as a member it would outlast this body and could still use the folder
    // being removed.
    engine.reset();
    std::error_code error;
    if (!folder.empty())
      std::filesystem::remove_all(folder, error);
  }

  std::string Missing()
  {
    return chromiumtest::ChromiumInstalled()
               ? std::string()
               : std::string("Chromium is not installed (") + chromiumtest::kChromium + "); scripts/setup installs it";
  }
  platform::BrowserEngine& Get() { return *engine; }
  void Turn() { engine->Poll(10); }
  void RemoveRuntime() { Relaunch("/nonexistent/chromium"); }
  // A program that exits at once.
  void BreakRuntime() { Relaunch("/bin/true"); }
  // Made at the first call and the same afterwards, so environments created in one test share it.
  std::string Folder()
  {
    if (folder.empty())
      folder = chromiumtest::FreshFolder("chromium-contract");
    return folder;
  }

  // The texts go in unquoted, as JavaScript literals: `1` and `{"a":2}` give `[1,{"a":2}]`, posted
  // in that order by one script.
  void PostMessages(const contracts::BrowserPage& page, const std::vector<std::string>& json)
  {
    std::string list;
    for (const std::string& message : json)
      list += (list.empty() ? "" : ",") + message;
    Run(page, "[" + list + "].forEach(function(m){window.chrome.webview.postMessage(m);})");
  }
  void Navigate(const contracts::BrowserPage& page, const std::string& url)
  {
    Run(page, "location.href=" + Quoted(url));
  }
  void OpenWindow(const contracts::BrowserPage& page, const std::string& url, bool userGesture)
  {
    // `void` drops the window object that window.open returns, leaving the script without a
    // result.
    const std::string script = "void window.open(" + Quoted(url) + ")";
    if (!userGesture)
    {
      Run(page, script);
      return;
    }
    // ExecuteScript takes no gesture flag, so the command goes straight down the pipe to this
    // page's session. The casts hold because the page comes from this class's engine.
    auto& environment = static_cast<platform::chromium::ChromiumEnvironment&>(page.environment);
    auto& core = static_cast<platform::chromium::ChromiumBrowserCore&>(page.core);
    environment.Pipe().Send("Runtime.evaluate", {{"expression", script}, {"userGesture", true}}, core.SessionId());
  }
  // The dialog blocks its script, so the returned function gives nothing until the dialog is
  // answered and the result arrives. The shared pointer keeps the result's place alive after this
  // call returns.
  std::function<std::optional<std::string>()> OpenDialog(const contracts::BrowserPage& page, int kind,
                                                         const std::string& message, const std::string& defaultText)
  {
    const char* call = kind == platform::kScriptDialogConfirm  ? "confirm"
                       : kind == platform::kScriptDialogPrompt ? "prompt"
                                                               : "alert";
    auto returned = std::make_shared<std::optional<std::string>>();
    page.core.ExecuteScript(std::string(call) + "(" + Quoted(message) + "," + Quoted(defaultText) + ")",
                            [returned](const std::optional<std::string>& json) { *returned = json; });
    return [returned] { return *returned; };
  }
  void Download(const contracts::BrowserPage& page, const std::string& fileName, const std::string& content)
  {
    // The data: address carries any bytes without a server ("hi" becomes "aGk="), and the
    // `download` attribute makes the click save them under that name.
    Run(page, "var a=document.createElement('a');a.download=" + Quoted(fileName) +
                  ";a.href='data:application/octet-stream;base64," + EncodeBase64(content) +
                  "';document.body.appendChild(a);a.click();");
  }

private:
  // A JSON string is also a JavaScript one: `a"b` becomes `"a\"b"`. The text must be UTF-8, or
  // dump() throws.
  static std::string Quoted(const std::string& text) { return nlohmann::json(text).dump(); }
  static void Run(const contracts::BrowserPage& page, const std::string& script)
  {
    EXPECT_TRUE(page.core.ExecuteScript(script, {}));
  }
  // Replaces the engine, so references from an earlier Get() are dead afterwards.
  void Relaunch(const char* executable)
  {
    options.executable = executable;
    options.startTimeout = std::chrono::milliseconds(500);
    engine = std::make_unique<ChromiumBrowserEngine>(options);
  }

  LaunchOptions options;
  std::unique_ptr<ChromiumBrowserEngine> engine;
  std::string folder;
};

} // namespace

namespace contracts
{
INSTANTIATE_TYPED_TEST_SUITE_P(Chromium, BrowserRuntimeContract, ChromiumEngine);
INSTANTIATE_TYPED_TEST_SUITE_P(Chromium, BrowserEngineContract, ChromiumEngine);
} // namespace contracts
