/*
 * Sends a dialog's answer at most once, through AnswerUnlessDeferred or a completed deferral.
 */
#include "platform/linux/ChromiumScriptDialog.h"

namespace platform::chromium
{

bool ChromiumDeferral::Complete()
{
  if (!send)
    return false;
  // Emptied before the call, so a repeated or nested Complete returns false.
  std::function<void()> call = std::move(send);
  send = nullptr;
  call();
  return true;
}

std::shared_ptr<BrowserDeferral> ChromiumScriptDialog::GetDeferral()
{
  if (!deferral)
  {
    // Weak, as the dialog owns the deferral: a strong capture would keep both alive forever.
    std::weak_ptr<ChromiumScriptDialog> self = weak_from_this();
    deferral = std::make_shared<ChromiumDeferral>([self] {
      if (auto dialog = self.lock())
        dialog->Answer();
    });
  }
  return deferral;
}

void ChromiumScriptDialog::AnswerUnlessDeferred()
{
  if (!deferral && !shownByBrowser)
    Answer();
}

void ChromiumScriptDialog::Answer()
{
  if (answered)
    return;
  answered = true;
  // With the pipe gone the answer is dropped, not retried.
  if (auto connection = pipe.lock())
    connection->Send("Page.handleJavaScriptDialog", {{"accept", accepted}, {"promptText", resultText}}, session);
}

} // namespace platform::chromium
