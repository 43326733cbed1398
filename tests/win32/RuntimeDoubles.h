#pragma once
// Test doubles of the WebView2 runtime: the SDK's real interfaces
// (WebView2.h), implemented by objects that record each call in order, hold
// the handlers registered on them, raise events on demand, and count
// themselves, so that a test sees every reference the engine keeps. A
// closed controller makes its browser refuse every call, as the runtime's
// does. `CreateEnvironment` stands in for the loader's
// CreateCoreWebView2EnvironmentWithOptions.

#include <windows.h>
#include <WebView2.h>

#include "platform/win32/ComObject.h"
#include "platform/win32/WideText.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The doubles are released through their count, never deleted directly.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace wv2test
{

using platform::win32::ComObject;
using platform::win32::ComRef;

// How many doubles are alive: zero once every reference is released.
inline int liveDoubles = 0;
// What the engine called, in order.
inline std::vector<std::string> calls;
// The reference count each handler had left when it was removed: zero
// unless the engine kept a reference of its own.
inline std::vector<ULONG> handlerCountsAtRemoval;

inline const HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

#define LN_UNUSED(name, params)                                                                                        \
  HRESULT STDMETHODCALLTYPE name params override                                                                       \
  {                                                                                                                    \
    return E_NOTIMPL;                                                                                                  \
  }

template <class... Interfaces>
class Double : public ComObject<Interfaces...>
{
public:
  template <class... Ids>
  explicit Double(const Ids&... ids) : ComObject<Interfaces...>(ids...)
  {
    ++liveDoubles;
  }
  ~Double() override { --liveDoubles; }
};

inline HRESULT GiveText(const std::wstring& text, LPWSTR* out)
{
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

inline std::string Utf8(LPCWSTR text)
{
  return text != nullptr ? platform::win32::Narrow(text) : "(null)";
}

// The handlers of one event of one source.
template <class Handler>
class EventSlot
{
public:
  EventSlot() = default;
  EventSlot(const EventSlot&) = delete;
  EventSlot& operator=(const EventSlot&) = delete;
  ~EventSlot()
  {
    for (auto& entry : handlers)
      entry.second->Release();
  }

  HRESULT Add(const char* name, bool closed, Handler* handler, EventRegistrationToken* token)
  {
    calls.push_back(std::string("add_") + name);
    if (closed)
      return kInvalidState;
    if (handler == nullptr || token == nullptr)
      return E_INVALIDARG;
    static INT64 next = 100;
    handler->AddRef();
    token->value = next;
    handlers[next++] = handler;
    return S_OK;
  }
  HRESULT Remove(const char* name, bool closed, EventRegistrationToken token)
  {
    calls.push_back(std::string("remove_") + name);
    if (closed)
      return kInvalidState;
    const auto found = handlers.find(token.value);
    if (found == handlers.end())
      return E_INVALIDARG;
    Handler* handler = found->second;
    handlers.erase(found);
    const ULONG left = handler->Release();
    // A handler removed from its own call is counted once that call ends.
    if (inFlight.count(handler) != 0)
      removedInFlight.push_back(handler);
    else
      handlerCountsAtRemoval.push_back(left);
    return S_OK;
  }
  // Invokes every handler, each held for the call as the runtime does.
  template <class... Args>
  void Raise(Args... args)
  {
    std::vector<Handler*> now;
    for (auto& entry : handlers)
    {
      entry.second->AddRef();
      now.push_back(entry.second);
    }
    for (Handler* handler : now)
    {
      ++inFlight[handler];
      handler->Invoke(args...);
      if (--inFlight[handler] == 0)
        inFlight.erase(handler);
      const ULONG left = handler->Release();
      const auto removed = std::find(removedInFlight.begin(), removedInFlight.end(), handler);
      if (removed != removedInFlight.end())
      {
        removedInFlight.erase(removed);
        handlerCountsAtRemoval.push_back(left);
      }
    }
  }
  std::size_t Count() const { return handlers.size(); }

private:
  std::map<INT64, Handler*> handlers;
  std::map<Handler*, int> inFlight;
  std::vector<Handler*> removedInFlight;
};

class FakeDeferral final : public Double<ICoreWebView2Deferral>
{
public:
  FakeDeferral() : Double(IID_ICoreWebView2Deferral) {}
  HRESULT STDMETHODCALLTYPE Complete() override
  {
    calls.push_back("Deferral.Complete");
    ++completed;
    return S_OK;
  }
  int completed = 0;
};

class FakeSettings final : public Double<ICoreWebView2Settings>
{
public:
  FakeSettings() : Double(IID_ICoreWebView2Settings) {}
#define LN_SETTING(name)                                                                                               \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override                                                           \
  {                                                                                                                    \
    *value = values[#name];                                                                                            \
    return S_OK;                                                                                                       \
  }                                                                                                                    \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override                                                            \
  {                                                                                                                    \
    calls.push_back("Settings.put_" #name " " + std::to_string(value));                                                \
    values[#name] = value;                                                                                             \
    return S_OK;                                                                                                       \
  }
  LN_SETTING(IsScriptEnabled)
  LN_SETTING(IsWebMessageEnabled)
  LN_SETTING(AreDefaultScriptDialogsEnabled)
  LN_SETTING(IsStatusBarEnabled)
  LN_SETTING(AreDevToolsEnabled)
  LN_SETTING(AreDefaultContextMenusEnabled)
  LN_SETTING(AreHostObjectsAllowed)
  LN_SETTING(IsZoomControlEnabled)
  LN_SETTING(IsBuiltInErrorPageEnabled)
#undef LN_SETTING
  std::map<std::string, BOOL> values;
};

class FakeWebMessageArgs final : public Double<ICoreWebView2WebMessageReceivedEventArgs>
{
public:
  // `from`: the address of the document that posted the message.
  FakeWebMessageArgs(std::wstring message, std::wstring from)
      : Double(IID_ICoreWebView2WebMessageReceivedEventArgs), json(std::move(message)), source(std::move(from))
  {
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return GiveText(json, value); }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return GiveText(source, value); }
  LN_UNUSED(TryGetWebMessageAsString, (LPWSTR*))
  std::wstring json;
  std::wstring source;
};

class FakeNavigationStartingArgs final : public Double<ICoreWebView2NavigationStartingEventArgs>
{
public:
  explicit FakeNavigationStartingArgs(std::wstring address, bool byUser = false)
      : Double(IID_ICoreWebView2NavigationStartingEventArgs), uri(std::move(address)), userInitiated(byUser)
  {
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return GiveText(uri, value); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override
  {
    *value = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override
  {
    calls.push_back("NavigationStarting.put_Cancel " + std::to_string(value));
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override
  {
    *value = userInitiated ? TRUE : FALSE;
    return S_OK;
  }
  LN_UNUSED(get_IsRedirected, (BOOL*))
  LN_UNUSED(get_RequestHeaders, (ICoreWebView2HttpRequestHeaders**))
  LN_UNUSED(get_NavigationId, (UINT64*))
  std::wstring uri;
  bool userInitiated;
  BOOL cancel = FALSE;
};

class FakeNavigationCompletedArgs final : public Double<ICoreWebView2NavigationCompletedEventArgs>
{
public:
  explicit FakeNavigationCompletedArgs(bool ok) : Double(IID_ICoreWebView2NavigationCompletedEventArgs), success(ok) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override
  {
    *value = success ? TRUE : FALSE;
    return S_OK;
  }
  LN_UNUSED(get_WebErrorStatus, (COREWEBVIEW2_WEB_ERROR_STATUS*))
  LN_UNUSED(get_NavigationId, (UINT64*))
  bool success;
};

// The frame a request came from (ICoreWebView2FrameInfo).
class FakeFrameInfo final : public Double<ICoreWebView2FrameInfo>
{
public:
  explicit FakeFrameInfo(std::wstring address) : Double(IID_ICoreWebView2FrameInfo), source(std::move(address)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return GiveText(source, value); }
  LN_UNUSED(get_Name, (LPWSTR*))
  std::wstring source;
};

// Up to ICoreWebView2NewWindowRequestedEventArgs3 (the frame that asked);
// with `frameInfo` false, a runtime that has only the first version.
class FakeNewWindowArgs final : public Double<ICoreWebView2NewWindowRequestedEventArgs3>
{
public:
  explicit FakeNewWindowArgs(std::wstring address, std::wstring from = L"https://lyranexus.app/pro/")
      : Double(IID_ICoreWebView2NewWindowRequestedEventArgs3), uri(std::move(address)), source(std::move(from))
  {
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
  {
    if (IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs) ||
        (frameInfo && IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs2)))
    {
      AddRef();
      *object = static_cast<ICoreWebView2NewWindowRequestedEventArgs3*>(this);
      return S_OK;
    }
    if (!frameInfo && IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs3))
    {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return Double::QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) override
  {
    *value = new FakeFrameInfo(source);
    return S_OK;
  }
  LN_UNUSED(get_Name, (LPWSTR*))
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return GiveText(uri, value); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override
  {
    calls.push_back("NewWindowRequested.put_Handled " + std::to_string(value));
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override
  {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override
  {
    *value = userInitiated;
    return S_OK;
  }
  LN_UNUSED(put_NewWindow, (ICoreWebView2*))
  LN_UNUSED(get_NewWindow, (ICoreWebView2**))
  LN_UNUSED(GetDeferral, (ICoreWebView2Deferral**))
  LN_UNUSED(get_WindowFeatures, (ICoreWebView2WindowFeatures**))
  std::wstring uri;
  std::wstring source; // the address of the document that asked
  bool frameInfo = true;
  BOOL handled = FALSE;
  BOOL userInitiated = TRUE; // the user's click
};

class FakeProcessFailedArgs final : public Double<ICoreWebView2ProcessFailedEventArgs>
{
public:
  explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND failed)
      : Double(IID_ICoreWebView2ProcessFailedEventArgs), kind(failed)
  {
  }
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override
  {
    *value = kind;
    return S_OK;
  }
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

class FakeScriptDialogArgs final : public Double<ICoreWebView2ScriptDialogOpeningEventArgs>
{
public:
  FakeScriptDialogArgs(COREWEBVIEW2_SCRIPT_DIALOG_KIND dialogKind, std::wstring text, std::wstring defaultValue)
      : Double(IID_ICoreWebView2ScriptDialogOpeningEventArgs), kind(dialogKind), message(std::move(text)),
        defaultText(std::move(defaultValue))
  {
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* value) override
  {
    *value = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* value) override { return GiveText(message, value); }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* value) override { return GiveText(defaultText, value); }
  HRESULT STDMETHODCALLTYPE Accept() override
  {
    calls.push_back("ScriptDialog.Accept");
    accepted = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* value) override { return GiveText(resultText, value); }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR value) override
  {
    calls.push_back("ScriptDialog.put_ResultText " + Utf8(value));
    resultText = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override
  {
    calls.push_back("ScriptDialog.GetDeferral");
    if (failDeferral)
      return E_FAIL;
    deferral = ComRef<FakeDeferral>::Adopt(new FakeDeferral);
    deferral->AddRef();
    *value = deferral.Get();
    return S_OK;
  }
  LN_UNUSED(get_Uri, (LPWSTR*))
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
  std::wstring message;
  std::wstring defaultText;
  std::wstring resultText;
  bool accepted = false;
  bool failDeferral = false;
  ComRef<FakeDeferral> deferral;
};

class FakeDownload final : public Double<ICoreWebView2DownloadOperation>
{
public:
  FakeDownload(std::wstring mime, INT64 size)
      : Double(IID_ICoreWebView2DownloadOperation), mimeType(std::move(mime)), total(size)
  {
  }
  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                                                     EventRegistrationToken* token) override
  {
    return bytesReceivedChanged.Add("BytesReceivedChanged", false, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override
  {
    return bytesReceivedChanged.Remove("BytesReceivedChanged", false, token);
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override
  {
    return stateChanged.Add("StateChanged", false, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override
  {
    return stateChanged.Remove("StateChanged", false, token);
  }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) override
  {
    calls.push_back("Download.get_ContentDisposition");
    return GiveText(L"attachment", value);
  }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override
  {
    calls.push_back("Download.get_MimeType");
    return GiveText(mimeType, value);
  }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override
  {
    calls.push_back("Download.get_TotalBytesToReceive");
    *value = total;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override
  {
    *value = received;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override { return GiveText(resultPath, value); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override
  {
    *value = state;
    return S_OK;
  }
  LN_UNUSED(add_EstimatedEndTimeChanged, (ICoreWebView2EstimatedEndTimeChangedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_EstimatedEndTimeChanged, (EventRegistrationToken))
  LN_UNUSED(get_Uri, (LPWSTR*))
  LN_UNUSED(get_EstimatedEndTime, (LPWSTR*))
  LN_UNUSED(get_InterruptReason, (COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON*))
  LN_UNUSED(Cancel, ())
  LN_UNUSED(Pause, ())
  LN_UNUSED(Resume, ())
  LN_UNUSED(get_CanResume, (BOOL*))

  void Progress(INT64 bytes)
  {
    received = bytes;
    bytesReceivedChanged.Raise(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
  }
  // At completion the runtime writes the file at its result path, replacing
  // whatever is there.
  void Finish(COREWEBVIEW2_DOWNLOAD_STATE now)
  {
    state = now;
    if (now == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED && !resultPath.empty())
    {
      HANDLE file =
          CreateFileW(resultPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD written = 0;
      if (file != INVALID_HANDLE_VALUE)
      {
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);
      }
    }
    stateChanged.Raise(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
  }

  std::wstring mimeType;
  INT64 total;
  INT64 received = 0;
  std::wstring resultPath;
  std::string content = "downloaded";
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  EventSlot<ICoreWebView2BytesReceivedChangedEventHandler> bytesReceivedChanged;
  EventSlot<ICoreWebView2StateChangedEventHandler> stateChanged;
};

class FakeDownloadStartingArgs final : public Double<ICoreWebView2DownloadStartingEventArgs>
{
public:
  FakeDownloadStartingArgs(ComRef<FakeDownload> download, std::wstring proposed)
      : Double(IID_ICoreWebView2DownloadStartingEventArgs), operation(std::move(download)),
        resultPath(std::move(proposed))
  {
  }
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** value) override
  {
    calls.push_back("DownloadStarting.get_DownloadOperation");
    operation->AddRef();
    *value = operation.Get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override
  {
    *value = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override
  {
    calls.push_back("DownloadStarting.put_Cancel " + std::to_string(value));
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override
  {
    calls.push_back("DownloadStarting.get_ResultFilePath");
    return GiveText(resultPath, value);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override
  {
    calls.push_back("DownloadStarting.put_ResultFilePath " + Utf8(value));
    resultPath = value;
    operation->resultPath = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override
  {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override
  {
    calls.push_back("DownloadStarting.put_Handled " + std::to_string(value));
    handled = value;
    return S_OK;
  }
  LN_UNUSED(GetDeferral, (ICoreWebView2Deferral**))
  ComRef<FakeDownload> operation;
  std::wstring resultPath;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
};

// ICoreWebView2 up to ICoreWebView2_4 (the download event).
class FakeWebView final : public Double<ICoreWebView2_4>
{
public:
  FakeWebView() : Double(IID_ICoreWebView2_4) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
  {
    // One object answers all four versions.
    if (IsEqualIID(riid, IID_ICoreWebView2) || IsEqualIID(riid, IID_ICoreWebView2_2) ||
        IsEqualIID(riid, IID_ICoreWebView2_3))
    {
      AddRef();
      *object = static_cast<ICoreWebView2_4*>(this);
      return S_OK;
    }
    return Double::QueryInterface(riid, object);
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override
  {
    calls.push_back("get_Settings");
    if (closed)
      return kInvalidState;
    settings->AddRef();
    *value = settings.Get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override
  {
    calls.push_back("NavigateToString");
    if (closed)
      return kInvalidState;
    pages.push_back(Utf8(html));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override
  {
    calls.push_back("AddScriptToExecuteOnDocumentCreated");
    if (closed)
      return kInvalidState;
    documentScripts.push_back(Utf8(script));
    if (handler != nullptr)
      handler->Invoke(S_OK, L"script-id");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override
  {
    calls.push_back("ExecuteScript");
    if (closed)
      return kInvalidState;
    executed.push_back(Utf8(script));
    if (handler != nullptr)
    {
      handler->AddRef();
      pendingScripts.push_back(handler);
    }
    return S_OK;
  }
  // Completes the oldest script still running with its result (null: none).
  void CompleteScript(LPCWSTR result)
  {
    ICoreWebView2ExecuteScriptCompletedHandler* handler = pendingScripts.front();
    pendingScripts.erase(pendingScripts.begin());
    handler->Invoke(S_OK, result);
    handler->Release();
  }
  ~FakeWebView() override
  {
    for (auto* handler : pendingScripts)
      handler->Release();
  }

#define LN_EVENT(name, handlerType, slot)                                                                              \
  HRESULT STDMETHODCALLTYPE add_##name(handlerType* handler, EventRegistrationToken* token) override                   \
  {                                                                                                                    \
    return slot.Add(#name, closed, handler, token);                                                                    \
  }                                                                                                                    \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override                                       \
  {                                                                                                                    \
    return slot.Remove(#name, closed, token);                                                                          \
  }
  LN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigationStarting)
  LN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigationCompleted)
  LN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler, scriptDialogOpening)
  LN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, webMessageReceived)
  LN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, newWindowRequested)
  LN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, downloadStarting)
  LN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, processFailed)
#undef LN_EVENT

  // Every registration the plug-in may have left behind.
  std::size_t HandlersRegistered() const
  {
    return navigationStarting.Count() + navigationCompleted.Count() + scriptDialogOpening.Count() +
           webMessageReceived.Count() + newWindowRequested.Count() + downloadStarting.Count() + processFailed.Count();
  }

  LN_UNUSED(get_Source, (LPWSTR*))
  LN_UNUSED(Navigate, (LPCWSTR))
  LN_UNUSED(add_ContentLoading, (ICoreWebView2ContentLoadingEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_ContentLoading, (EventRegistrationToken))
  LN_UNUSED(add_SourceChanged, (ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_SourceChanged, (EventRegistrationToken))
  LN_UNUSED(add_HistoryChanged, (ICoreWebView2HistoryChangedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_HistoryChanged, (EventRegistrationToken))
  LN_UNUSED(add_FrameNavigationStarting, (ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_FrameNavigationStarting, (EventRegistrationToken))
  LN_UNUSED(add_FrameNavigationCompleted, (ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_FrameNavigationCompleted, (EventRegistrationToken))
  LN_UNUSED(add_PermissionRequested, (ICoreWebView2PermissionRequestedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_PermissionRequested, (EventRegistrationToken))
  LN_UNUSED(RemoveScriptToExecuteOnDocumentCreated, (LPCWSTR))
  LN_UNUSED(CapturePreview,
            (COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*, ICoreWebView2CapturePreviewCompletedHandler*))
  LN_UNUSED(Reload, ())
  LN_UNUSED(PostWebMessageAsJson, (LPCWSTR))
  LN_UNUSED(PostWebMessageAsString, (LPCWSTR))
  LN_UNUSED(CallDevToolsProtocolMethod, (LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*))
  LN_UNUSED(get_BrowserProcessId, (UINT32*))
  LN_UNUSED(get_CanGoBack, (BOOL*))
  LN_UNUSED(get_CanGoForward, (BOOL*))
  LN_UNUSED(GoBack, ())
  LN_UNUSED(GoForward, ())
  LN_UNUSED(GetDevToolsProtocolEventReceiver, (LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**))
  LN_UNUSED(Stop, ())
  LN_UNUSED(add_DocumentTitleChanged, (ICoreWebView2DocumentTitleChangedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_DocumentTitleChanged, (EventRegistrationToken))
  LN_UNUSED(get_DocumentTitle, (LPWSTR*))
  LN_UNUSED(AddHostObjectToScript, (LPCWSTR, VARIANT*))
  LN_UNUSED(RemoveHostObjectFromScript, (LPCWSTR))
  LN_UNUSED(OpenDevToolsWindow, ())
  LN_UNUSED(add_ContainsFullScreenElementChanged,
            (ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_ContainsFullScreenElementChanged, (EventRegistrationToken))
  LN_UNUSED(get_ContainsFullScreenElement, (BOOL*))
  LN_UNUSED(add_WebResourceRequested, (ICoreWebView2WebResourceRequestedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_WebResourceRequested, (EventRegistrationToken))
  LN_UNUSED(AddWebResourceRequestedFilter, (const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT))
  LN_UNUSED(RemoveWebResourceRequestedFilter, (const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT))
  LN_UNUSED(add_WindowCloseRequested, (ICoreWebView2WindowCloseRequestedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_WindowCloseRequested, (EventRegistrationToken))
  LN_UNUSED(add_WebResourceResponseReceived,
            (ICoreWebView2WebResourceResponseReceivedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_WebResourceResponseReceived, (EventRegistrationToken))
  LN_UNUSED(NavigateWithWebResourceRequest, (ICoreWebView2WebResourceRequest*))
  LN_UNUSED(add_DOMContentLoaded, (ICoreWebView2DOMContentLoadedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_DOMContentLoaded, (EventRegistrationToken))
  LN_UNUSED(get_CookieManager, (ICoreWebView2CookieManager**))
  LN_UNUSED(get_Environment, (ICoreWebView2Environment**))
  LN_UNUSED(TrySuspend, (ICoreWebView2TrySuspendCompletedHandler*))
  LN_UNUSED(Resume, ())
  LN_UNUSED(get_IsSuspended, (BOOL*))
  LN_UNUSED(SetVirtualHostNameToFolderMapping, (LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND))
  LN_UNUSED(ClearVirtualHostNameToFolderMapping, (LPCWSTR))
  LN_UNUSED(add_FrameCreated, (ICoreWebView2FrameCreatedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_FrameCreated, (EventRegistrationToken))

  bool closed = false;
  ComRef<FakeSettings> settings = ComRef<FakeSettings>::Adopt(new FakeSettings);
  std::vector<std::string> documentScripts;
  std::vector<std::string> executed;
  std::vector<std::string> pages;
  std::vector<ICoreWebView2ExecuteScriptCompletedHandler*> pendingScripts;
  EventSlot<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
  EventSlot<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
  EventSlot<ICoreWebView2ScriptDialogOpeningEventHandler> scriptDialogOpening;
  EventSlot<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived;
  EventSlot<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
  EventSlot<ICoreWebView2DownloadStartingEventHandler> downloadStarting;
  EventSlot<ICoreWebView2ProcessFailedEventHandler> processFailed;
};

class FakeController final : public Double<ICoreWebView2Controller2>
{
public:
  explicit FakeController(HWND parentWindow) : Double(IID_ICoreWebView2Controller2), parent(parentWindow) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
  {
    if (IsEqualIID(riid, IID_ICoreWebView2Controller))
    {
      AddRef();
      *object = static_cast<ICoreWebView2Controller2*>(this);
      return S_OK;
    }
    return Double::QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override
  {
    *value = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override
  {
    calls.push_back("put_IsVisible " + std::to_string(value));
    visible = value;
    return closed ? kInvalidState : S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* value) override
  {
    *value = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override
  {
    calls.push_back("put_Bounds " + Text(value));
    bounds = value;
    return closed ? kInvalidState : S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT value, double zoomFactor) override
  {
    calls.push_back("SetBoundsAndZoomFactor " + Text(value) + " " + std::to_string(zoomFactor));
    bounds = value;
    zoom = zoomFactor;
    return closed ? kInvalidState : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override
  {
    calls.push_back("Close");
    closed = true;
    webView->closed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** value) override
  {
    calls.push_back("get_CoreWebView2");
    if (closed || withoutBrowser)
      return closed ? kInvalidState : E_FAIL;
    webView->AddRef();
    *value = webView.Get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override
  {
    *value = background;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override
  {
    calls.push_back("put_DefaultBackgroundColor");
    background = value;
    return S_OK;
  }
  LN_UNUSED(get_ZoomFactor, (double*))
  LN_UNUSED(put_ZoomFactor, (double))
  LN_UNUSED(add_ZoomFactorChanged, (ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_ZoomFactorChanged, (EventRegistrationToken))
  LN_UNUSED(MoveFocus, (COREWEBVIEW2_MOVE_FOCUS_REASON))
  LN_UNUSED(add_MoveFocusRequested, (ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_MoveFocusRequested, (EventRegistrationToken))
  LN_UNUSED(add_GotFocus, (ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_GotFocus, (EventRegistrationToken))
  LN_UNUSED(add_LostFocus, (ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_LostFocus, (EventRegistrationToken))
  LN_UNUSED(add_AcceleratorKeyPressed, (ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_AcceleratorKeyPressed, (EventRegistrationToken))
  LN_UNUSED(get_ParentWindow, (HWND*))
  LN_UNUSED(put_ParentWindow, (HWND))
  LN_UNUSED(NotifyParentWindowPositionChanged, ())

  static std::string Text(const RECT& r)
  {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }

  HWND parent;
  BOOL visible = TRUE;
  RECT bounds{};
  double zoom = 1.0;
  bool closed = false;
  bool withoutBrowser = false;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  ComRef<FakeWebView> webView = ComRef<FakeWebView>::Adopt(new FakeWebView);
};

class FakeEnvironment final : public Double<ICoreWebView2Environment>
{
public:
  FakeEnvironment() : Double(IID_ICoreWebView2Environment) {}
  ~FakeEnvironment() override
  {
    if (pending != nullptr)
      pending->Release();
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override
  {
    calls.push_back("CreateCoreWebView2Controller");
    if (handler == nullptr)
      return E_INVALIDARG;
    handler->AddRef();
    pending = handler;
    parent = parentWindow;
    return S_OK;
  }
  // Completes the controller creation; the controller may come without a browser.
  ComRef<FakeController> CompleteController(bool withBrowser = true)
  {
    auto controller = ComRef<FakeController>::Adopt(new FakeController(parent));
    controller->withoutBrowser = !withBrowser;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler = pending;
    pending = nullptr;
    handler->Invoke(S_OK, controller.Get());
    handler->Release();
    return controller;
  }
  LN_UNUSED(CreateWebResourceResponse, (IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**))
  LN_UNUSED(get_BrowserVersionString, (LPWSTR*))
  LN_UNUSED(add_NewBrowserVersionAvailable,
            (ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_NewBrowserVersionAvailable, (EventRegistrationToken))

  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* pending = nullptr;
  HWND parent = nullptr;
};

// What the engine passed to the environment creation, and its completion.
struct EnvironmentRequest
{
  HRESULT failAtOnce = S_OK; // what the call itself returns, if it fails
  std::string browserFolder;
  std::string userDataFolder;
  std::string targetVersion;
  BOOL singleSignOn = TRUE;
  BOOL exclusiveAccess = TRUE;
  BOOL customCrashReporting = TRUE;
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* pending = nullptr;
};
inline EnvironmentRequest environmentRequest;

// The loader's function, as the engine calls it.
inline HRESULT STDAPICALLTYPE CreateEnvironment(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
  calls.push_back("CreateCoreWebView2EnvironmentWithOptions");
  if (options == nullptr || handler == nullptr)
    return E_INVALIDARG;
  EnvironmentRequest& request = environmentRequest;
  request.browserFolder = Utf8(browserFolder);
  request.userDataFolder = Utf8(userDataFolder);
  LPWSTR version = nullptr;
  if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&version)))
  {
    request.targetVersion = Utf8(version);
    CoTaskMemFree(version);
  }
  options->get_AllowSingleSignOnUsingOSPrimaryAccount(&request.singleSignOn);
  ComRef<ICoreWebView2EnvironmentOptions> held = ComRef<ICoreWebView2EnvironmentOptions>::Share(options);
  if (auto options2 = held.As<ICoreWebView2EnvironmentOptions2>(IID_ICoreWebView2EnvironmentOptions2))
    options2->get_ExclusiveUserDataFolderAccess(&request.exclusiveAccess);
  if (auto options3 = held.As<ICoreWebView2EnvironmentOptions3>(IID_ICoreWebView2EnvironmentOptions3))
    options3->get_IsCustomCrashReportingEnabled(&request.customCrashReporting);
  if (FAILED(request.failAtOnce))
    return request.failAtOnce;
  handler->AddRef();
  request.pending = handler;
  return S_OK;
}

// Completes the environment creation with a new environment (or a failure).
inline ComRef<FakeEnvironment> CompleteEnvironment(HRESULT result = S_OK)
{
  ComRef<FakeEnvironment> environment;
  if (SUCCEEDED(result))
    environment = ComRef<FakeEnvironment>::Adopt(new FakeEnvironment);
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler = environmentRequest.pending;
  environmentRequest.pending = nullptr;
  handler->Invoke(result, environment.Get());
  handler->Release();
  return environment;
}

#undef LN_UNUSED

} // namespace wv2test
