// The injected key scripts, run by a JavaScript engine (node) over a small
// stand-in for the page's document: a key in a text input sends nothing, a
// key anywhere else (a textarea, the page itself) reaches the plug-in.

#include "webview/EmbeddedBrowser.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

// The shell's status is zero only when node starts and exits normally. A machine without node
// gives a nonzero status, and the test is then skipped instead of failing.
bool NodeAvailable()
{
  return std::system("node --version > /dev/null 2>&1") == 0;
}

std::string RunNode(const std::string& program)
{
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("lyranexus-keys-" + std::to_string(::getpid()) + ".js");
  {
    // The inner scope closes the stream before node starts, so the whole program is on disk when
    // it is read.
    std::ofstream out(file);
    out << program;
  }
  std::string output;
  // Error output joins standard output, so a script that throws shows its message in the failed
  // comparison instead of an empty text.
  const std::string command = "node " + file.string() + " 2>&1";
  if (FILE* pipe = ::popen(command.c_str(), "r"))
  {
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
      output += buffer.data();
    ::pclose(pipe);
  }
  std::filesystem::remove(file);
  return output;
}

} // namespace

TEST(BrowserKeyScripts, KeysInTextInputsStayInThePage)
{
  if (!NodeAvailable())
    GTEST_SKIP() << "node is not installed";
  std::string program = R"js(
var sent = [];
var listeners = {};
var window = { chrome: { webview: { postMessage: function (m) { sent.push(m); } } } };
var document = {
  activeElement: null,
  addEventListener: function (type, fn) { (listeners[type] = listeners[type] || []).push(fn); }
};
)js";
  // The mock window and document come first because the key scripts must have registered their
  // listeners by the time press() looks them up by event type.
  program += std::string(kSendMessageScript) + "\n" + kKeyDownScript + "\n" + kKeyUpScript + "\n";
  program += R"js(
function press(type, element) {
  document.activeElement = element;
  listeners[type].forEach(function (fn) {
    fn({ keyCode: 32, key: ' ', shiftKey: true, ctrlKey: false, altKey: false });
  });
}
press('keydown', { type: 'text' });
press('keyup', { type: 'text' });
press('keydown', { type: 'textarea' });
press('keyup', { type: 'textarea' });
press('keydown', {});
console.log(JSON.stringify(sent));
)js";
  const std::string down = R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":true,"C":false,"A":false,"isUp":false})";
  const std::string up = R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":true,"C":false,"A":false,"isUp":true})";
  // Five presses give three messages: the two on the 'text' element send nothing, while the
  // textarea sends down and up and the element without a type sends down. The final newline comes
  // from console.log.
  EXPECT_EQ(RunNode(program), "[" + down + "," + up + "," + down + "]\n");
}
