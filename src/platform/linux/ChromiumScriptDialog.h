#pragma once
// A page's script dialog (alert, confirm, prompt, before-unload) as the
// engine's handlers see it, answered to the page once, when no handler
// deferred it or when the deferral completes.

#include "platform/BrowserEngine.h"
#include "platform/linux/DevToolsPipe.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::chromium
{

class ChromiumDeferral final : public BrowserDeferral
{
public:
  explicit ChromiumDeferral(std::function<void()> answer) : send(std::move(answer)) {}
  bool Complete() override;

private:
  std::function<void()> send;
};

class ChromiumScriptDialog final : public ScriptDialogArgs, public std::enable_shared_from_this<ChromiumScriptDialog>
{
public:
  ChromiumScriptDialog(std::weak_ptr<DevToolsPipe> connection, std::string sessionId, int dialogKind, std::string text,
                       std::string defaultPrompt, bool browserShowsIt, std::string frameUrl)
      : pipe(std::move(connection)), session(std::move(sessionId)), kind(dialogKind), message(std::move(text)),
        defaultText(std::move(defaultPrompt)), shownByBrowser(browserShowsIt), source(std::move(frameUrl))
  {
  }
  bool ShownByBrowser() override { return shownByBrowser; }
  std::optional<std::string> Source() override { return source; }
  int Kind() override { return kind; }
  std::optional<std::string> Message() override { return message; }
  std::optional<std::string> DefaultText() override { return defaultText; }
  bool SetResultText(const std::string& text) override
  {
    resultText = text;
    return true;
  }
  bool Accept() override
  {
    accepted = true;
    return true;
  }
  std::shared_ptr<BrowserDeferral> GetDeferral() override;
  // The answer goes to the page when no handler deferred it; a dialog the
  // browser shows is answered by the user there.
  void AnswerUnlessDeferred();

private:
  void Answer();

  std::weak_ptr<DevToolsPipe> pipe;
  std::string session;
  int kind;
  std::string message;
  std::string defaultText;
  std::string resultText;
  bool shownByBrowser;
  std::string source; // the address of the frame that opened it
  bool accepted = false;
  bool answered = false;
  std::shared_ptr<ChromiumDeferral> deferral;
};

} // namespace platform::chromium
