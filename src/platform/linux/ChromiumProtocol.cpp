#include "platform/linux/ChromiumProtocol.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>

namespace platform::chromium
{

namespace
{

// The shim that gives the page WebView2's window.chrome.webview.postMessage
// on top of the binding: the message arrives as the JSON text of its
// argument, as WebView2 delivers it.
constexpr const char* kMessageShim =
    R"js((function(){var post=window.lnWebViewPost;if(typeof post!=='function')return;var c=window.chrome=window.chrome||{};if(c.webview)return;c.webview={postMessage:function(m){post(JSON.stringify(m===undefined?null:m));}};})();)js";

} // namespace

std::vector<std::pair<std::string, nlohmann::json>> PageSetup()
{
  return {{"Page.enable", nlohmann::json::object()},
          {"Runtime.enable", nlohmann::json::object()},
          {"Runtime.addBinding", {{"name", kBindingName}}},
          {"Page.addScriptToEvaluateOnNewDocument", {{"source", kMessageShim}}},
          {"Fetch.enable",
           {{"patterns", {{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}}}}}};
}

std::string NewWindowMark()
{
  // Letters and digits only, which the browser keeps in the window's
  // instance name; the closing letter keeps one mark from being the start
  // of another.
  static const std::uint64_t process = [] {
    std::random_device entropy;
    return (std::uint64_t(entropy()) << 32) | entropy();
  }();
  static std::uint64_t count = 0;
  char mark[48];
  std::snprintf(mark, sizeof mark, "lnw%016llxx%lluz", static_cast<unsigned long long>(process),
                static_cast<unsigned long long>(++count));
  return mark;
}

std::string MarkedAddress(const std::string& mark)
{
  return "data:text/html,<!--" + mark + "-->";
}

bool IsMarkedAddress(const std::string& url, const std::string& mark)
{
  return url.rfind("data:text/html,", 0) == 0 && url.find(mark) != std::string::npos;
}

const nlohmann::json& Member(const nlohmann::json& object, const char* name)
{
  static const nlohmann::json kNone;
  if (!object.is_object())
    return kNone;
  const auto found = object.find(name);
  return found == object.end() ? kNone : *found;
}

std::string Text(const nlohmann::json& object, const char* name)
{
  const nlohmann::json& value = Member(object, name);
  return value.is_string() ? value.get<std::string>() : std::string();
}

void SendAll(DevToolsPipe& pipe, const std::string& session,
             std::vector<std::pair<std::string, nlohmann::json>> commands, std::function<void(bool)> done)
{
  struct Tally
  {
    std::size_t open = 0;
    bool failed = false;
  };
  auto tally = std::make_shared<Tally>();
  tally->open = commands.size();
  for (auto& command : commands)
    pipe.Send(command.first, std::move(command.second), session, [tally, done](const nlohmann::json* result) {
      if (result == nullptr)
        tally->failed = true;
      if (--tally->open == 0)
        done(!tally->failed);
    });
}

} // namespace platform::chromium
