#pragma once
// The editor delegate of a web page: turns the delegate's operations into
// the text protocol with the page. The page posts JSON messages (decoded by
// OnPageMessage); the plug-in calls page functions through RunScript, each
// script cut at MaxScriptLength(). UI thread throughout.

#include "bridge/EditorDelegate.h"
#include "webview/WebView.h"

#include <string>

class WebViewEditorDelegate : public EditorDelegate, public WebView
{
public:
  explicit WebViewEditorDelegate(int32_t paramCount);
  ~WebViewEditorDelegate() override;

  // Delegate operations that speak to the page.
  platform::WindowHandle AttachEditor(platform::WindowHandle parentWindow) override;
  void DetachEditor() override;
  void ApplyHostSize(int32_t width, int32_t height) override;
  bool HandleKeyDown(const KeyPress& keyPress) override;
  bool HandleKeyUp(const KeyPress& keyPress) override { return true; }
  void PushControlValue(int32_t ctrlTag, double value) override;
  void PushControlMessage(int32_t ctrlTag, int32_t msgTag, int32_t dataSize, const void* data) override;
  void PushTaggedMessage(int32_t msgTag, int32_t dataSize, const void* data) override;
  void PushMidiMessage(const MidiMessage& message) override;
  void PushParamValue(int32_t paramIdx, double value, bool isNormalized) override;

  // Browser notifications.
  void OnBrowserReady() override;
  void OnPageLoaded() override;
  void OnPageMessage(const std::string& jsonText) override;

  // printf-style script text, cut at MaxScriptLength() characters.
  std::string FormatScript(const char* format, ...) const
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
};
