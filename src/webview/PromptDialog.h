#pragma once
// The modal prompt that answers a page's window.prompt: the dialogs' question
// for a line of text, with the page's message and default text. UI thread.

#include "platform/Platform.h"

#include <string>

// The caption of every dialog the page opens.
inline constexpr const char* kScriptDialogCaption = "LyraNexus";

// What the prompt dialog shows and what the user answered.
struct PromptRequest
{
  std::string message;
  std::string value; // in: the default text; out: what the user typed
  std::string title;
  bool accepted = false;
};

// Runs the dialog over `ownerWindow`; true only when closed with OK.
bool ShowPromptDialog(platform::WindowHandle ownerWindow, PromptRequest& request);
