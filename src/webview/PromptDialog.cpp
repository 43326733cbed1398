/*
 * Passes the request to the platform's text question and writes the answer back; without one, the
 * request stays untouched.
 */
#include "webview/PromptDialog.h"

#include "platform/Dialogs.h"

bool ShowPromptDialog(platform::WindowHandle ownerWindow, PromptRequest& request)
{
  const std::optional<std::string> typed =
      platform::Dialogs().AskText(ownerWindow, request.title, request.message, request.value);
  if (!typed)
    return false;
  request.value = *typed;
  request.accepted = true;
  return true;
}
