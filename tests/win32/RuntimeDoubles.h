/*
 * Plays the browser runtime for a test in two steps per creation: a request only parks its
 * completion handler, and the test completes it later. CreateEnvironment fills environmentRequest,
 * CompleteEnvironment turns that into a FakeEnvironment, and its CompleteController makes a
 * FakeController that owns a FakeWebView with its FakeSettings. From there the test builds
 * argument objects, raises them through the view's EventSlot members, and reads what the engine
 * did from the doubles' public fields and from the calls list. The lists, maps and flags at
 * namespace scope are shared by all tests of the process and are not emptied here, so a test has
 * to clear what an earlier one left. Nothing is locked: the doubles belong on one thread.
 */
#pragma once
// Test doubles of the WebView2 runtime: the SDK's real interfaces
// (WebView2.h), implemented by objects that record each call in order, hold
// the handlers registered on them, raise events on demand, and count
// themselves, so that a test sees every reference the engine keeps. They
// fail where WebView2's documentation says the runtime fails (each such
// behaviour is a row of WebView2Behaviours.md, with its source): a closed
// controller makes its browser refuse every call; creation outside a
// single-threaded apartment fails; a user-data folder whose browser process
// runs with other launch settings refuses new controllers; settings keep the
// runtime's defaults until set; the rasterization scale follows the monitor
// until monitor detection is off; each ProcessFailed kind leaves what the
// runtime leaves. `CreateEnvironment` stands in for the loader's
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

// The answer of everything that refuses because it is closed, and of a controller creation whose
// launch settings do not match. As a number it is 0x8007139F, since ERROR_INVALID_STATE is 5023.
inline const HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// The browser process that runs for each user-data folder (by its path, as
// the engine passed it), known by its launch settings: the environment's
// options and the creating process's DPI awareness. A test puts another
// host's there before the engine asks.
inline std::map<std::string, std::string> browserProcesses;
// A runtime older than WebView2 1.0.864 (before ICoreWebView2Settings3 and
// ICoreWebView2Controller3), for the objects made while it is set.
inline bool olderRuntime = false;

// Fills in an interface method the engine is not expected to need. It returns E_NOTIMPL, leaves
// the output parameters untouched and records nothing in calls, so such a call shows only through
// its result. The parameter list is passed in parentheses and without names, which lets one macro
// serve any signature.
#define LN_UNUSED(name, params)                                                                                        \
  HRESULT STDMETHODCALLTYPE name params override                                                                       \
  {                                                                                                                    \
    return E_NOTIMPL;                                                                                                  \
  }

// Common base of the doubles: it adds the count of live objects to the reference counting of
// ComObject. A double derives from the newest interface it plays and passes that interface's IID
// up; the earlier versions are answered in its own QueryInterface where the engine asks for them.
template <class... Interfaces>
class Double : public ComObject<Interfaces...>
{
public:
  template <class... Ids>
  explicit Double(const Ids&... ids) : ComObject<Interfaces...>(ids...)
  {
    ++liveDoubles;
  }
  // Runs when the last reference goes, so a reference the engine forgot keeps liveDoubles above
  // zero at the end of a test.
  ~Double() override { --liveDoubles; }
};

// Returns a string the way a WebView2 getter does: in a new task-memory block that the caller must
// free with CoTaskMemFree. Each call makes a block of its own, so changing the double's text later
// does not alter one already handed out.
inline HRESULT GiveText(const std::wstring& text, LPWSTR* out)
{
  // The terminating zero is counted in: a text of 3 characters takes 4 * 2 = 8 bytes, and c_str()
  // supplies that last unit for the copy.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// Null becomes the text "(null)", so that the recorded calls and requests tell a null argument
// from an empty string.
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
  // The map holds raw pointers with one reference each. A copied slot would release the same
  // references a second time.
  EventSlot(const EventSlot&) = delete;
  EventSlot& operator=(const EventSlot&) = delete;
  // Handlers still registered when their source goes are released here without a note in
  // handlerCountsAtRemoval, which covers only handlers the engine removed itself.
  ~EventSlot()
  {
    for (auto& entry : handlers)
      entry.second->Release();
  }

  // Registers a handler and gives back its token. The call is recorded before it is judged, so a
  // refused registration appears in calls too; on refusal no reference is taken and the token is
  // not written.
  HRESULT Add(const char* name, bool closed, Handler* handler, EventRegistrationToken* token)
  {
    calls.push_back(std::string("add_") + name);
    if (closed)
      return kInvalidState;
    if (handler == nullptr || token == nullptr)
      return E_INVALIDARG;
    // One counter for each handler type, shared by all slots of that type, so a token from one web
    // view is unknown to another's slot. Starting at 100 keeps a zero-initialised token from ever
    // matching.
    static INT64 next = 100;
    handler->AddRef();
    token->value = next;
    // Stores the handler under the number just given out and then moves on: the first token is 100
    // and the next will be 101.
    handlers[next++] = handler;
    return S_OK;
  }
  // Takes a handler out by its token and notes how many references are left afterwards. A closed
  // source refuses and keeps the handler, so an engine has to remove its registrations before it
  // closes the controller.
  HRESULT Remove(const char* name, bool closed, EventRegistrationToken token)
  {
    calls.push_back(std::string("remove_") + name);
    if (closed)
      return kInvalidState;
    const auto found = handlers.find(token.value);
    if (found == handlers.end())
      return E_INVALIDARG;
    Handler* handler = found->second;
    // Taken out of the map before the release, because the release may destroy the handler and the
    // slot must not list it any more by then.
    handlers.erase(found);
    // The slot's own reference is gone now. If the handler is running, Raise still holds one, so
    // the number would be at least 1 even without a fault of the engine; that is why it is not
    // noted yet in that case.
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
    // Works on a copy of the list, since a handler may add or remove registrations while it runs
    // and that would disturb a walk over the map. The extra reference keeps each listed handler
    // alive until its turn is over, and one removed meanwhile is still called in this round.
    std::vector<Handler*> now;
    for (auto& entry : handlers)
    {
      entry.second->AddRef();
      now.push_back(entry.second);
    }
    for (Handler* handler : now)
    {
      // A count and not a flag, because a handler may cause the same event again and be entered a
      // second time before its first call has returned.
      ++inFlight[handler];
      handler->Invoke(args...);
      if (--inFlight[handler] == 0)
        inFlight.erase(handler);
      // Drops the reference taken for the call. The handler may be destroyed by this, so below its
      // pointer is only compared and never followed.
      const ULONG left = handler->Release();
      const auto removed = std::find(removedInFlight.begin(), removedInFlight.end(), handler);
      if (removed != removedInFlight.end())
      {
        removedInFlight.erase(removed);
        // Now that the call's own reference is gone, the number shows only what others still hold,
        // as it does for a handler removed while idle.
        handlerCountsAtRemoval.push_back(left);
      }
    }
  }
  std::size_t Count() const { return handlers.size(); }

private:
  // Ordered by token, and tokens only grow, so Raise calls the handlers in the order they were
  // registered. Each entry owns one reference.
  std::map<INT64, Handler*> handlers;
  // How deep each running handler is nested. An entry exists only while its handler runs, which is
  // the test Remove makes.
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
  // Counted, so that a deferral completed twice shows as 2 and one never completed as 0.
  int completed = 0;
};

// The settings up to ICoreWebView2Settings6; a runtime older than one of
// them answers only the base interface (`onlyBase`). Every setting starts
// at the runtime's documented default, TRUE for each that the plug-in sets.
class FakeSettings final : public Double<ICoreWebView2Settings6>
{
public:
  // Takes the runtime's age at construction; changing olderRuntime afterwards does not affect
  // settings that exist already.
  FakeSettings() : Double(IID_ICoreWebView2Settings6), onlyBase(olderRuntime) {}
  // Decides which versions of the settings exist. The base version is answered in both cases and
  // the later ones only by a current runtime. Every version gets the same pointer, because each
  // interface extends the one before it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
  {
    const bool later = IsEqualIID(riid, IID_ICoreWebView2Settings2) || IsEqualIID(riid, IID_ICoreWebView2Settings3) ||
                       IsEqualIID(riid, IID_ICoreWebView2Settings4) || IsEqualIID(riid, IID_ICoreWebView2Settings5) ||
                       IsEqualIID(riid, IID_ICoreWebView2Settings6);
    if (IsEqualIID(riid, IID_ICoreWebView2Settings) || (later && !onlyBase))
    {
      AddRef();
      *object = static_cast<ICoreWebView2Settings6*>(this);
      return S_OK;
    }
    // The refusal must be made here: the base class was given the IID of version 6 and would
    // otherwise answer it even for an older runtime.
    if (later || IsEqualIID(riid, IID_ICoreWebView2Settings6))
    {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return Double::QueryInterface(riid, object);
  }
// Makes the getter and setter of one setting, with the setting's name as the key. Turning
// IsScriptEnabled off, for example, records "Settings.put_IsScriptEnabled 0" and stores FALSE
// under "IsScriptEnabled". The getter goes through Value and is not recorded.
#define LN_SETTING(name)                                                                                               \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override                                                           \
  {                                                                                                                    \
    *value = Value(#name);                                                                                             \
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
  LN_SETTING(AreBrowserAcceleratorKeysEnabled)
  LN_SETTING(IsPasswordAutosaveEnabled)
  LN_SETTING(IsGeneralAutofillEnabled)
  LN_SETTING(IsPinchZoomEnabled)
  LN_SETTING(IsSwipeNavigationEnabled)
#undef LN_SETTING
  LN_UNUSED(get_UserAgent, (LPWSTR*))
  LN_UNUSED(put_UserAgent, (LPCWSTR))

  // What the page lives with: the default unless the engine set it.
  BOOL Value(const std::string& name) const
  {
    // A stored value wins even when it equals the default, so a test that looks into the map can
    // tell "set to TRUE" from "never set".
    const auto found = values.find(name);
    if (found != values.end())
      return found->second;
    // Saving passwords is the one setting here that starts switched off.
    return name == "IsPasswordAutosaveEnabled" ? FALSE : TRUE;
  }
  std::map<std::string, BOOL> values;
  bool onlyBase;
};

class FakeWebMessageArgs final : public Double<ICoreWebView2WebMessageReceivedEventArgs>
{
public:
  // `from`: the address of the document that posted the message.
  FakeWebMessageArgs(std::wstring message, std::wstring from)
      : Double(IID_ICoreWebView2WebMessageReceivedEventArgs), json(std::move(message)), source(std::move(from))
  {
  }
  // Hands out the text just as the test gave it, so the test must write real JSON: a string
  // message needs its quotes.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return GiveText(json, value); }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return GiveText(source, value); }
  LN_UNUSED(TryGetWebMessageAsString, (LPWSTR*))
  std::wstring json;
  std::wstring source;
};

class FakeNavigationStartingArgs final : public Double<ICoreWebView2NavigationStartingEventArgs>
{
public:
  // The navigation counts as the page's own unless the test says that the user started it.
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
  // The navigation goes on unless the engine sets this while the event runs. The test keeps the
  // object and reads the field after Raise.
  BOOL cancel = FALSE;
};

class FakeNavigationCompletedArgs final : public Double<ICoreWebView2NavigationCompletedEventArgs>
{
public:
  // Only success or failure is told; the error status stays unimplemented, so the engine has to
  // decide without it.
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
  // Made anew for each question by the new-window arguments, with the address of the asking
  // document.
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
  // The sender defaults to the product's own page, so that a test names an address only when the
  // request comes from elsewhere.
  explicit FakeNewWindowArgs(std::wstring address, std::wstring from = L"https://lyranexus.app/pro/")
      : Double(IID_ICoreWebView2NewWindowRequestedEventArgs3), uri(std::move(address)), source(std::move(from))
  {
  }
  // Offers the later versions only while frameInfo is true. The flag is read at each query, so a
  // test can change it after construction but has to do so before it raises the event.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
  {
    if (IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs) ||
        (frameInfo && IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs2)))
    {
      AddRef();
      *object = static_cast<ICoreWebView2NewWindowRequestedEventArgs3*>(this);
      return S_OK;
    }
    // Version 3 is the IID the base class knows, so without this branch an older runtime would
    // still hand it out.
    if (!frameInfo && IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs3))
    {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return Double::QueryInterface(riid, object);
  }
  // The new object's first reference goes straight to the caller. An engine that does not release
  // it leaves liveDoubles one too high.
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) override
  {
    *value = new FakeFrameInfo(source);
    return S_OK;
  }
  LN_UNUSED(get_Name, (LPWSTR*))
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return GiveText(uri, value); }
  // Both the order, through calls, and the last value, through the field, are kept, since the test
  // may care about either.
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
  // The same value that FailProcess later uses to decide whether the browser closes.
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
  // Only notes the answer. A dialog the engine never accepts stays at false, which is how the
  // runtime sees a dismissed one.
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
    // A wide string cannot be built from a null pointer, so null is stored as the empty text; the
    // recorded call above still shows "(null)".
    resultText = value != nullptr ? value : L"";
    return S_OK;
  }
  // Lets the engine answer the dialog after its handler has returned. The request is recorded even
  // when failDeferral makes it fail, and in that case no deferral is made and the output is not
  // written.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override
  {
    calls.push_back("ScriptDialog.GetDeferral");
    if (failDeferral)
      return E_FAIL;
    deferral = ComRef<FakeDeferral>::Adopt(new FakeDeferral);
    // Two references are needed: the first, from new, stays with this object, and this one goes to
    // the engine.
    deferral->AddRef();
    *value = deferral.Get();
    return S_OK;
  }
  // The address of the document that opened the dialog, a frame's included
  // (Microsoft Learn, "interface ICoreWebView2ScriptDialogOpeningEventArgs",
  // get_Uri: "The URI of the page that requested the dialog box").
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return GiveText(uri, value); }
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
  std::wstring uri = L"https://lyranexus.app/pro/";
  std::wstring message;
  std::wstring defaultText;
  std::wstring resultText;
  bool accepted = false;
  bool failDeferral = false;
  // Kept after the engine lets go, so the test can still read how often the deferral was
  // completed. It also counts as a live double until these arguments are released.
  ComRef<FakeDeferral> deferral;
};

class FakeDownload final : public Double<ICoreWebView2DownloadOperation>
{
public:
  FakeDownload(std::wstring mime, INT64 size)
      : Double(IID_ICoreWebView2DownloadOperation), mimeType(std::move(mime)), total(size)
  {
  }
  // The download passes false for closed here and in its other event methods: its registrations
  // can be added and removed even after the controller has been closed.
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
    // The getters the engine uses when a download starts are recorded, whereas those for progress
    // and state are not, so the calls list does not grow with each progress event.
    calls.push_back("Download.get_ContentDisposition");
    // The same for every download and without a file name, so a name can only come from the
    // proposed path.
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
    // Set before the event, because a handler that asks for the received bytes must see the new
    // number.
    received = bytes;
    // The event's argument object carries nothing, so null is passed for it; handlers have to read
    // the number from the sender.
    bytesReceivedChanged.Raise(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
  }
  // At completion the runtime writes the file at its result path, replacing
  // whatever is there.
  void Finish(COREWEBVIEW2_DOWNLOAD_STATE now)
  {
    // State first, file second, event last: a handler told of completion finds the final state and
    // can open the file at once.
    state = now;
    // An interrupted download writes nothing, and neither does one whose path the engine never
    // chose.
    if (now == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED && !resultPath.empty())
    {
      // CREATE_ALWAYS cuts an existing file to zero length, so no old bytes remain after the new
      // content. The folder must exist; if the file cannot be opened, the event is raised all the
      // same.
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
  // Empty until the engine sets a path through the starting arguments. The path the runtime
  // proposed is not copied here.
  std::wstring resultPath;
  std::string content = "downloaded";
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  EventSlot<ICoreWebView2BytesReceivedChangedEventHandler> bytesReceivedChanged;
  EventSlot<ICoreWebView2StateChangedEventHandler> stateChanged;
};

class FakeDownloadStartingArgs final : public Double<ICoreWebView2DownloadStartingEventArgs>
{
public:
  // Holds a reference to the download that the test also has, so both sides see the same object
  // after these arguments are gone.
  FakeDownloadStartingArgs(ComRef<FakeDownload> download, std::wstring proposed)
      : Double(IID_ICoreWebView2DownloadStartingEventArgs), operation(std::move(download)),
        resultPath(std::move(proposed))
  {
  }
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** value) override
  {
    calls.push_back("DownloadStarting.get_DownloadOperation");
    // The caller receives a reference of its own, on top of the one these arguments keep.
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
    // Passed on to the download as well, because Finish looks only there when it writes the file.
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
    // The put methods of these arguments accept any value at any time, so calls is the place to
    // see whether the engine set them in the right order.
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
  // The base class was given only the newest IID, so the three older ones are matched here. A
  // single pointer serves them all, as each interface extends the one before.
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

  // Like the other methods of the view, it records the call first and then refuses if the
  // controller is closed, so a test can see calls that came too late.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override
  {
    calls.push_back("get_Settings");
    if (closed)
      return kInvalidState;
    // The caller gets a reference to the one settings object of this view, so settings made
    // through different calls add up.
    settings->AddRef();
    *value = settings.Get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override
  {
    calls.push_back("NavigateToString");
    if (closed)
      return kInvalidState;
    // Kept as UTF-8 and in order, so a test can compare the text of each page shown, not just
    // their number.
    pages.push_back(Utf8(html));
    return S_OK;
  }
  // Completes at once, before it returns, where the real runtime answers later from the message
  // loop. The handler is optional and is not kept, so no reference is taken.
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
  // Notes the script and holds its handler until the test calls CompleteScript, so a test can act
  // while a script is still running.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override
  {
    calls.push_back("ExecuteScript");
    if (closed)
      return kInvalidState;
    executed.push_back(Utf8(script));
    if (handler != nullptr)
    {
      handler->AddRef();
      // Only scripts with a handler are listed here, so the positions in this list and in executed
      // can differ.
      pendingScripts.push_back(handler);
    }
    return S_OK;
  }
  // Completes the oldest script still running with its result (null: none).
  void CompleteScript(LPCWSTR result)
  {
    // Needs a script that is still pending: front() on an empty list is undefined.
    ICoreWebView2ExecuteScriptCompletedHandler* handler = pendingScripts.front();
    // Removed before the call, since the handler may run another script, which adds to this same
    // list.
    pendingScripts.erase(pendingScripts.begin());
    handler->Invoke(S_OK, result);
    // Gives back the reference taken in ExecuteScript, now that the handler has had its answer.
    handler->Release();
  }
  ~FakeWebView() override
  {
    // Scripts that never finished are released without being called, so their handlers do not
    // count as leaks of the engine.
    for (auto* handler : pendingScripts)
      handler->Release();
  }

// Makes the pair of registration methods for one event and forwards them to its slot. The event's
// name becomes part of the record, as in "add_NavigationStarting", and the view's closed flag
// makes both methods refuse after the controller has closed.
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
    // Covers the events of LN_EVENT above; an event added there has to be added here too, or a
    // registration left behind would go unseen.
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
  HRESULT STDMETHODCALLTYPE Reload() override
  {
    calls.push_back("Reload");
    if (closed)
      return kInvalidState;
    // Counts only the reloads that were carried out. One refused because the browser is closed
    // appears in calls but not here.
    ++reloads;
    return S_OK;
  }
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
  // Lets a test check that a failed render process led to one reload and not to several.
  int reloads = 0;
  // Made together with the view, so olderRuntime has to be set before the controller is created to
  // reach the settings.
  ComRef<FakeSettings> settings = ComRef<FakeSettings>::Adopt(new FakeSettings);
  std::vector<std::string> documentScripts;
  std::vector<std::string> executed;
  std::vector<std::string> pages;
  // Each pointer owns one reference, given back by CompleteScript or by the destructor.
  std::vector<ICoreWebView2ExecuteScriptCompletedHandler*> pendingScripts;
  EventSlot<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
  EventSlot<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
  EventSlot<ICoreWebView2ScriptDialogOpeningEventHandler> scriptDialogOpening;
  EventSlot<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived;
  EventSlot<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
  EventSlot<ICoreWebView2DownloadStartingEventHandler> downloadStarting;
  EventSlot<ICoreWebView2ProcessFailedEventHandler> processFailed;
};

// ICoreWebView2Controller up to ICoreWebView2Controller3 (the
// rasterization scale); `withoutController3` makes a runtime without it.
class FakeController final : public Double<ICoreWebView2Controller3>
{
public:
  // Stands for the controller and owns its web view. The window is only used to find the starting
  // scale; no child window is made.
  explicit FakeController(HWND parentWindow)
      : Double(IID_ICoreWebView2Controller3), parent(parentWindow), withoutController3(olderRuntime)
  {
    // The monitor's scale times the text size, as the runtime starts.
    const UINT dpi = GetDpiForWindow(parentWindow);
    // At 144 dpi and a text size factor of 1.2 the scale is 144 / 96 * 1.2 = 1.8. GetDpiForWindow
    // gives 0 for an invalid window, which counts as scale 1.0.
    rasterizationScale = (dpi != 0 ? dpi / 96.0 : 1.0) * textScaleFactor;
  }
  // Answers versions 1 and 2 in every case and version 3 only if the runtime has it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
  {
    if (IsEqualIID(riid, IID_ICoreWebView2Controller) || IsEqualIID(riid, IID_ICoreWebView2Controller2) ||
        (IsEqualIID(riid, IID_ICoreWebView2Controller3) && !withoutController3))
    {
      AddRef();
      *object = static_cast<ICoreWebView2Controller3*>(this);
      return S_OK;
    }
    // Stops the base class from answering version 3, whose IID it was given in the constructor.
    if (IsEqualIID(riid, IID_ICoreWebView2Controller3))
    {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return Double::QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override
  {
    *value = visible;
    return S_OK;
  }
  // Stores the value even when the controller is closed and reports the failure only through the
  // result. The bounds and the background colour behave the same way, while the two scale setters
  // below refuse before they store anything.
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
    // The rectangle is recorded as left, top, right, bottom: "put_Bounds 0,0,400,300".
    calls.push_back("put_Bounds " + Text(value));
    bounds = value;
    return closed ? kInvalidState : S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT value, double zoomFactor) override
  {
    // The zoom is written with six decimals, so a factor of 1 is recorded as "1.000000" and a test
    // has to expect that form.
    calls.push_back("SetBoundsAndZoomFactor " + Text(value) + " " + std::to_string(zoomFactor));
    bounds = value;
    zoom = zoomFactor;
    return closed ? kInvalidState : S_OK;
  }
  // Closes the view along with the controller, because the engine may hold the view by a reference
  // of its own. Registered handlers are not released here; they stay until the view itself is
  // destroyed.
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
    // Being closed comes first: a closed controller answers with the invalid state even if it
    // never had a browser, and an open one without a browser with E_FAIL.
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
    return closed ? kInvalidState : S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override
  {
    calls.push_back("NotifyParentWindowPositionChanged");
    // Changes nothing in the double, so its only trace is the record and the result.
    return closed ? kInvalidState : S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* value) override
  {
    *value = rasterizationScale;
    return closed ? kInvalidState : S_OK;
  }
  // Sets the scale as given, without multiplying in the text size. While monitor detection is on,
  // the next change of monitor overwrites it.
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double value) override
  {
    calls.push_back("put_RasterizationScale " + std::to_string(value));
    if (closed)
      return kInvalidState;
    rasterizationScale = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) override
  {
    *value = detectMonitorScale;
    return closed ? kInvalidState : S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override
  {
    calls.push_back("put_ShouldDetectMonitorScaleChanges " + std::to_string(value));
    if (closed)
      return kInvalidState;
    // Switching detection off or on leaves the current scale as it is; the flag matters only at
    // the next MonitorScaleChanged.
    detectMonitorScale = value;
    return S_OK;
  }
  LN_UNUSED(add_RasterizationScaleChanged,
            (ICoreWebView2RasterizationScaleChangedEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_RasterizationScaleChanged, (EventRegistrationToken))
  LN_UNUSED(get_BoundsMode, (COREWEBVIEW2_BOUNDS_MODE*))
  LN_UNUSED(put_BoundsMode, (COREWEBVIEW2_BOUNDS_MODE))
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

  static std::string Text(const RECT& r)
  {
    // Plain numbers separated by commas, the right and bottom edges rather than width and height.
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }

  // The window moved to a monitor of another scale (or the text size
  // changed): the runtime follows it unless told not to.
  void MonitorScaleChanged(double monitorScale)
  {
    // A monitor at 2.0 with a text size factor of 1.25 gives 2.5. The factor is static and so
    // shared by all controllers; changing it takes effect on an existing one only through this
    // call, and a test that changes it has to put it back.
    if (detectMonitorScale)
      rasterizationScale = monitorScale * textScaleFactor;
  }

  // One of the runtime's processes failed, as the runtime reports it. The
  // browser process's exit closes the browser once the event has run; a
  // page's render process that exited leaves the browser usable, showing
  // the runtime's error page until reloaded; an unresponsive one is raised
  // again every few seconds while it lasts.
  void FailProcess(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
  {
    // Held for the length of the event. Afterwards the arguments live on only if the engine kept a
    // reference, which liveDoubles would show.
    auto args = ComRef<FakeProcessFailedArgs>::Adopt(new FakeProcessFailedArgs(kind));
    // Raised while the browser is still marked open, so a handler can use the view and remove its
    // registrations even when the browser process is the one that has gone.
    webView->processFailed.Raise(static_cast<ICoreWebView2*>(webView.Get()),
                                 static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.Get()));
    // Only this kind closes anything. After the others the view still takes calls such as Reload.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
    {
      closed = true;
      webView->closed = true;
    }
  }

  // Windows' text size (Settings, Accessibility, Text size), which the
  // runtime multiplies into its scale.
  static inline double textScaleFactor = 1.0;

  HWND parent;
  BOOL visible = TRUE;
  RECT bounds{};
  double zoom = 1.0;
  double rasterizationScale = 1.0;
  BOOL detectMonitorScale = TRUE;
  bool closed = false;
  bool withoutBrowser = false;
  // Copied from olderRuntime at construction, but a test may still change it before the engine
  // asks for version 3.
  bool withoutController3;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  // Exists even when the controller comes without a browser; get_CoreWebView2 just does not hand
  // it out then, and Close can set its flag without a null check.
  ComRef<FakeWebView> webView = ComRef<FakeWebView>::Adopt(new FakeWebView);
};

class FakeEnvironment final : public Double<ICoreWebView2Environment>
{
public:
  FakeEnvironment() : Double(IID_ICoreWebView2Environment) {}
  // A creation that was asked for but never completed still owns a reference to its handler, which
  // is given back here without a call.
  ~FakeEnvironment() override
  {
    if (pending != nullptr)
      pending->Release();
  }
  // Only takes the request in. The answer comes when the test calls CompleteController, so a test
  // can close or destroy things in between.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override
  {
    calls.push_back("CreateCoreWebView2Controller");
    if (handler == nullptr)
      return E_INVALIDARG;
    // Refuses immediately, without keeping the handler; no completion follows such a failure.
    if (FAILED(failAtOnce))
      return failAtOnce;
    handler->AddRef();
    // There is room for one request: it has to be completed before the next one is made, or the
    // first handler's reference is lost.
    pending = handler;
    parent = parentWindow;
    return S_OK;
  }
  // Completes the controller creation; the controller may come without a
  // browser. The folder's browser process starts with this environment's
  // launch settings, or runs already: with other settings, the creation
  // fails with ERROR_INVALID_STATE and no controller comes (empty result).
  ComRef<FakeController> CompleteController(bool withBrowser = true)
  {
    // Taken out of the field before the call, so the handler may ask for another controller
    // without its request being wiped afterwards.
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler = pending;
    pending = nullptr;
    ComRef<FakeController> controller;
    if (handler == nullptr)
      return controller; // nothing was asked for
    // Three cases follow. No process for the folder: one is entered. One with the same settings:
    // it is shared. One with others, say "dpi=1" against "dpi=2" at the end of the text: the
    // creation fails.
    const auto running = browserProcesses.find(folder);
    if (running != browserProcesses.end() && running->second != launch)
    {
      // The handler is still called, with the error and no controller; the engine must not take
      // the call itself for success.
      handler->Invoke(kInvalidState, nullptr);
      handler->Release();
      return controller;
    }
    // The entry stays after the controller has closed, as nothing here ends a browser process. A
    // test that needs a fresh one has to erase it.
    browserProcesses[folder] = launch;
    controller = ComRef<FakeController>::Adopt(new FakeController(parent));
    // Set before the handler runs, because the handler may ask for the browser right away.
    controller->withoutBrowser = !withBrowser;
    handler->Invoke(S_OK, controller.Get());
    handler->Release();
    // The returned reference keeps the controller alive for the test even if the engine has
    // already dropped its own, so it must go before liveDoubles is checked.
    return controller;
  }
  LN_UNUSED(CreateWebResourceResponse, (IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**))
  LN_UNUSED(get_BrowserVersionString, (LPWSTR*))
  LN_UNUSED(add_NewBrowserVersionAvailable,
            (ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*))
  LN_UNUSED(remove_NewBrowserVersionAvailable, (EventRegistrationToken))

  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* pending = nullptr;
  HWND parent = nullptr;
  HRESULT failAtOnce = S_OK;
  std::string folder; // the user-data folder it was created for
  std::string launch; // its browser process's launch settings
};

// What the engine passed to the environment creation, and its completion.
struct EnvironmentRequest
{
  // Stays in force for every later creation until the test sets it back to S_OK.
  HRESULT failAtOnce = S_OK; // what the call itself returns, if it fails
  std::string browserFolder;
  std::string userDataFolder;
  std::string targetVersion;
  // This flag and the two after it start at TRUE, so a FALSE found later can only have come from
  // the engine's options. They are not reset between requests.
  BOOL singleSignOn = TRUE;
  BOOL exclusiveAccess = TRUE;
  BOOL customCrashReporting = TRUE;
  std::string launch;                       // the launch settings a browser process started from it would have
  std::vector<std::string> userDataFolders; // of every creation, in order
  // Owns one reference to the handler until CompleteEnvironment gives it back.
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* pending = nullptr;
};
inline EnvironmentRequest environmentRequest;

// The loader's function, as the engine calls it.
inline HRESULT STDAPICALLTYPE CreateEnvironment(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
  // Recorded before any check, so an attempt on the wrong thread or with missing arguments can be
  // seen too.
  calls.push_back("CreateCoreWebView2EnvironmentWithOptions");
  if (options == nullptr || handler == nullptr)
    return E_INVALIDARG;
  // The runtime is COM: its objects live in a single-threaded apartment.
  APTTYPE apartment{};
  // The qualifier is required by the call but plays no part in the decision.
  APTTYPEQUALIFIER qualifier{};
  const HRESULT apartmentKnown = CoGetApartmentType(&apartment, &qualifier);
  // A thread where COM was never started gets its own error, different from the one for a thread
  // in another kind of apartment.
  if (apartmentKnown == CO_E_NOTINITIALIZED)
    return CO_E_NOTINITIALIZED;
  // Both kinds of single-threaded apartment pass, the process's main one and any other. A
  // multi-threaded or neutral one is refused before anything is noted in the request.
  if (SUCCEEDED(apartmentKnown) && apartment != APTTYPE_STA && apartment != APTTYPE_MAINSTA)
    return RPC_E_CHANGED_MODE;
  EnvironmentRequest& request = environmentRequest;
  request.browserFolder = Utf8(browserFolder);
  request.userDataFolder = Utf8(userDataFolder);
  // The other fields show only the latest request. This list keeps every folder, so a test can
  // follow an engine that tries a second one.
  request.userDataFolders.push_back(request.userDataFolder);
  LPWSTR version = nullptr;
  if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&version)))
  {
    request.targetVersion = Utf8(version);
    // The getter hands over a task-memory string, which the caller has to free once it has been
    // copied.
    CoTaskMemFree(version);
  }
  options->get_AllowSingleSignOnUsingOSPrimaryAccount(&request.singleSignOn);
  // The options belong to the caller, so the reference is shared rather than adopted: releasing
  // this one must not use up the caller's.
  ComRef<ICoreWebView2EnvironmentOptions> held = ComRef<ICoreWebView2EnvironmentOptions>::Share(options);
  // The later option interfaces are optional. If the engine's object does not offer one, the
  // request keeps the value it had before.
  if (auto options2 = held.As<ICoreWebView2EnvironmentOptions2>(IID_ICoreWebView2EnvironmentOptions2))
    options2->get_ExclusiveUserDataFolderAccess(&request.exclusiveAccess);
  if (auto options3 = held.As<ICoreWebView2EnvironmentOptions3>(IID_ICoreWebView2EnvironmentOptions3))
    options3->get_IsCustomCrashReportingEnabled(&request.customCrashReporting);
  // What the browser process's command line is made of.
  LPWSTR arguments = nullptr;
  // Builds the text by which browser processes are compared. Null arguments, exclusive access off
  // and a per-monitor aware thread give "args=(null) exclusive=0 dpi=2".
  std::string launch = "args=";
  if (SUCCEEDED(options->get_AdditionalBrowserArguments(&arguments)))
  {
    launch += Utf8(arguments);
    CoTaskMemFree(arguments);
  }
  // The awareness is that of the calling thread at this moment, so an engine that switches its
  // thread's context before the call changes the result.
  launch += " exclusive=" + std::to_string(request.exclusiveAccess) +
            " dpi=" + std::to_string(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()));
  request.launch = launch;
  // Checked only now, so the options of a call that fails are already noted and a test can still
  // inspect them.
  if (FAILED(request.failAtOnce))
    return request.failAtOnce;
  handler->AddRef();
  // From here the creation waits for CompleteEnvironment. As with the controller, only one request
  // can wait at a time.
  request.pending = handler;
  return S_OK;
}

// Completes the environment creation with a new environment (or a failure).
inline ComRef<FakeEnvironment> CompleteEnvironment(HRESULT result = S_OK)
{
  ComRef<FakeEnvironment> environment;
  if (environmentRequest.pending == nullptr)
    return environment; // nothing was asked for
  // On failure no environment is made, and both the handler and the test get an empty result.
  if (SUCCEEDED(result))
  {
    environment = ComRef<FakeEnvironment>::Adopt(new FakeEnvironment);
    // The environment takes its own copy of folder and settings, so a later request cannot change
    // what its controllers are compared with.
    environment->folder = environmentRequest.userDataFolder;
    environment->launch = environmentRequest.launch;
  }
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler = environmentRequest.pending;
  // Cleared before the handler runs, because an engine may answer a failure by asking at once for
  // another environment, and that new request has to survive.
  environmentRequest.pending = nullptr;
  handler->Invoke(result, environment.Get());
  handler->Release();
  // Gives the test a reference of its own, through which it can complete the controller the
  // handler may just have asked for.
  return environment;
}

#undef LN_UNUSED

} // namespace wv2test
