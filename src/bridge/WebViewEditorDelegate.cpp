/*
 * Carries traffic both ways between the plug-in and the page in the browser. Outgoing values,
 * messages and MIDI become short script calls, built by FormatScript and handed to RunScript, with
 * binary data as base64 text. Incoming JSON is decoded in OnPageMessage and dispatched by message
 * type to the delegate's virtual operations. Once the page has loaded it gets the parameter
 * description first, and only then is the editor reported as opened.
 */
#include "bridge/WebViewEditorDelegate.h"

#include "bridge/PageMessage.h"
#include "bridge/ParamDescription.h"
#include "core/Base64.h"
#include "core/DecimalText.h"
#include "platform/WindowSystem.h"

#include <cstdarg>
#include <cstdio>
#include <type_traits>

namespace
{
constexpr int32_t kSpaceKey = 0x20;

// The base64 alphabet holds no quote or backslash, so the callers can put the result between
// single quotes in a script without escaping.
std::string Base64Of(int32_t dataSize, const void* data)
{
  // A negative size has to stop here, since the cast to size_t below would turn -1 into a huge
  // length.
  if (dataSize <= 0 || data == nullptr)
    return {};
  return EncodeBase64(static_cast<const uint8_t*>(data), static_cast<size_t>(dataSize));
}
} // namespace

WebViewEditorDelegate::WebViewEditorDelegate(int32_t paramCount) : EditorDelegate(paramCount) {}

WebViewEditorDelegate::~WebViewEditorDelegate() = default;

// Formats in two passes, the first only measuring. The result is empty when formatting fails,
// gives no text, or the limit is not positive.
std::string WebViewEditorDelegate::FormatScript(const char* format, ...) const
{
  std::va_list args;
  va_start(args, format);
  std::va_list measure;
  // The measuring pass uses up the list it is given, so it works on a copy and args stays fresh
  // for the second pass.
  va_copy(measure, args);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string script;
  const int32_t limit = MaxScriptLength();
  if (needed > 0 && limit > 0)
  {
    // Longer output is cut at MaxScriptLength() characters.
    const size_t kept = std::min(static_cast<size_t>(needed), static_cast<size_t>(limit));
    // One extra character leaves room for the terminating zero that vsnprintf writes; the second
    // resize drops it again.
    script.resize(kept + 1);
    std::vsnprintf(script.data(), kept + 1, format, args);
    script.resize(kept);
  }
  va_end(args);
  return script;
}

platform::WindowHandle WebViewEditorDelegate::AttachEditor(platform::WindowHandle parentWindow)
{
  // The handle is kept because HandleKeyDown needs it to pass keys to the host.
  SetViewHandle(CreateBrowser(parentWindow));
  return ViewHandle();
}

void WebViewEditorDelegate::DetachEditor()
{
  DestroyBrowser();
}

void WebViewEditorDelegate::ApplyHostSize(int32_t width, int32_t height)
{
  SetBrowserBounds(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 1.0f);
  // The browser already has its new bounds from the call above, hence false for
  // needsPlatformResize.
  RequestEditorResize(width, height, false);
}

// Answers true only for the space bar, which is handed on to the host; any other key is left
// unhandled.
bool WebViewEditorDelegate::HandleKeyDown(const KeyPress& keyPress)
{
  if (keyPress.virtualKey != kSpaceKey)
    return false;
  // The browser holds the focus, so the host would never see the space bar.
  platform::Windows().PassKeyToHost(ViewHandle(), kSpaceKey, true);
  return true;
}

void WebViewEditorDelegate::PushControlValue(int32_t ctrlTag, double value)
{
  RunScript(FormatScript("SCVFD(%i, %s)", ctrlTag, DecimalText(value, 6).c_str()));
}

void WebViewEditorDelegate::PushControlMessage(int32_t ctrlTag, int32_t msgTag, int32_t dataSize, const void* data)
{
  const std::string base64 = Base64Of(dataSize, data);
  // Unlike PushTaggedMessage, this sends the byte count as given: 3 bytes go out as size 3 with 4
  // characters of text, where the other sends 5.
  RunScript(FormatScript("SCMFD(%i, %i, %i, '%s')", ctrlTag, msgTag, dataSize, base64.c_str()));
}

void WebViewEditorDelegate::PushTaggedMessage(int32_t msgTag, int32_t dataSize, const void* data)
{
  const std::string base64 = Base64Of(dataSize, data);
  // The page is told the text's length plus one, not the byte count.
  const int32_t length = base64.empty() ? 0 : static_cast<int32_t>(base64.size()) + 1;
  RunScript(FormatScript("SAMFD(%i, %i, '%s')", msgTag, length, base64.c_str()));
}

void WebViewEditorDelegate::PushMidiMessage(const MidiMessage& message)
{
  RunScript(FormatScript("SMMFD(%i, %i, %i)", message.status, message.data1, message.data2));
}

void WebViewEditorDelegate::PushParamValue(int32_t paramIdx, double value, bool isNormalized)
{
  const Param* param = GetParam(paramIdx);
  if (param == nullptr)
    return;
  // The page receives normalized values only, so a plain value is converted first.
  if (!isNormalized)
    value = param->ToNormalized(value);
  RunScript(FormatScript("SPVFD(%i, %s)", paramIdx, DecimalText(value, 6).c_str()));
}

void WebViewEditorDelegate::OnBrowserReady()
{
  if (EditorReady())
    EditorReady()();
}

void WebViewEditorDelegate::OnPageLoaded()
{
  const std::string description = BuildParamDescription(*this);
  // Tag -1 marks the description. It goes out before OnEditorOpened, so it precedes whatever that
  // call pushes.
  PushTaggedMessage(-1, static_cast<int32_t>(description.size()), description.data());
  OnEditorOpened();
}

void WebViewEditorDelegate::OnPageMessage(const std::string& jsonText)
{
  // The browser refused messages over kMaxPageMessageBytes as they came in.
  const std::optional<page::Message> message = page::DecodePageMessage(jsonText);
  if (!message)
    return;
  // A tagged message's data pointer refers into the local message, so it is valid only during the
  // call; empty data is passed as null with size 0.
  std::visit(
      [this](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, page::SetParamValue>)
        {
          // The index comes from the page and may be any number; one outside the parameter list is
          // dropped.
          if (GetParam(m.paramIdx) != nullptr)
            SetParamFromPage(m.paramIdx, m.value);
        }
        else if constexpr (std::is_same_v<T, page::BeginParamChange>)
        {
          if (GetParam(m.paramIdx) != nullptr) // the parameters the page may set, no others
            BeginParamGesture(m.paramIdx);
        }
        else if constexpr (std::is_same_v<T, page::EndParamChange>)
        {
          if (GetParam(m.paramIdx) != nullptr)
            EndParamGesture(m.paramIdx);
        }
        else if constexpr (std::is_same_v<T, page::TaggedMessage>)
          ForwardUiTaggedMessage(m.msgTag, m.ctrlTag, static_cast<int32_t>(m.data.size()),
                                 m.data.empty() ? nullptr : m.data.data());
        else if constexpr (std::is_same_v<T, page::Midi>)
          ForwardUiMidi(m.message);
        else if constexpr (std::is_same_v<T, page::Key>)
        {
          if (m.isUp)
            HandleKeyUp(m.keyPress);
          else
            HandleKeyDown(m.keyPress);
        }
      },
      *message);
}
