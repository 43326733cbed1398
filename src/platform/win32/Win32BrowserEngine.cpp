#include <windows.h>
// The interface ids of WebView2 are defined in this file alone.
#include <initguid.h>
#include <WebView2.h>

#include "platform/win32/Win32BrowserEngine.h"

#include "platform/DownloadStaging.h"
#include "platform/win32/ComObject.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Folders.h"
#include "platform/win32/Win32Handles.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::win32
{

// What the latest creation came to, shared with the completions, which may
// run after the engine is gone.
struct Outcome
{
  long result = S_OK;
  BrowserFailure failure;
};

namespace
{

constexpr const wchar_t* kLoaderName = L"WebView2Loader.dll";
constexpr const char* kCreateEnvironmentName = "CreateCoreWebView2EnvironmentWithOptions";

// A text the engine allocated, as UTF-8; the engine's memory is freed.
std::optional<std::string> TakeText(LPWSTR text)
{
  if (text == nullptr)
    return std::nullopt;
  std::string utf8 = Narrow(text);
  CoTaskMemFree(text);
  return utf8;
}

template <class Source>
std::string ReadText(Source* source, HRESULT (STDMETHODCALLTYPE Source::*get)(LPWSTR*))
{
  LPWSTR text = nullptr;
  if (FAILED((source->*get)(&text)))
    return {};
  return TakeText(text).value_or(std::string());
}

// A copy the engine frees (texts returned from our own objects).
HRESULT GiveText(const std::wstring& text, LPWSTR* out)
{
  if (out == nullptr)
    return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr)
    return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

EventRegistrationToken ToToken(BrowserEventToken token)
{
  EventRegistrationToken native{};
  native.value = token;
  return native;
}

// The COM apartment WebView2 lives in: a single-threaded one on the thread
// that creates the browser. Entered before the environment is created and
// left once the last object of that browser has gone; on a thread that is
// in one already (S_FALSE) the count is balanced all the same.
class Apartment
{
public:
  // Null with the failure when the thread is in another apartment
  // (RPC_E_CHANGED_MODE: the multithreaded one).
  static std::shared_ptr<Apartment> Enter(HRESULT& result)
  {
    result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(result))
      return nullptr;
    return std::shared_ptr<Apartment>(new Apartment);
  }
  ~Apartment() { CoUninitialize(); }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

private:
  Apartment() = default;
};

// Every handler that one browser registered, the download operations'
// included, so that closing it removes whatever is still registered. Each
// entry keeps its source alive until it is removed.
class Registrations
{
public:
  enum Event
  {
    WebMessage,
    NavigationStarting,
    NavigationCompleted,
    NewWindow,
    ScriptDialog,
    DownloadStarting,
    ProcessFailed,
    BytesReceived,
    StateChanged
  };

  template <class Source, class Handler>
  std::optional<BrowserEventToken> Add(Source* source, Event event, Handler* handler,
                                       HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
                                       HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken))
  {
    EventRegistrationToken token{};
    if (source == nullptr || handler == nullptr || FAILED((source->*add)(handler, &token)))
      return std::nullopt;
    ComRef<Source> held = ComRef<Source>::Share(source);
    entries.push_back({source, event, token.value, [held, remove, token] { (held.Get()->*remove)(token); }});
    return token.value;
  }

  // Removes one registration; false when it was not registered here.
  bool Remove(const void* source, Event event, BrowserEventToken token)
  {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
      return entry.source == source && entry.event == event && entry.token == token;
    });
    if (found == entries.end())
      return false;
    const std::function<void()> remove = std::move(found->remove);
    entries.erase(found);
    remove();
    return true;
  }

  void RemoveAll()
  {
    // A removal may run a handler's last release: take the list first.
    std::vector<Entry> taken;
    taken.swap(entries);
    for (Entry& entry : taken)
      entry.remove();
  }

private:
  struct Entry
  {
    const void* source;
    Event event;
    BrowserEventToken token;
    std::function<void()> remove;
  };
  std::vector<Entry> entries;
};

// ---------------------------------------------------------------------------
// Downloads

// The browser writes each download into the environment's staging folder
// under the user-data folder, and the file takes the path the owner chose
// once it has finished (see DownloadStaging). WebView2 reports the path it
// writes to as the download's: this keeps, per download, the path the owner
// knows it by.
class Staging
{
public:
  explicit Staging(std::wstring rootFolder) : root(Narrow(rootFolder)) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Removes the folders under `rootFolder` that no live environment holds.
  static void RemoveLeft(const std::wstring& rootFolder) { DownloadStaging::RemoveLeft(files, Narrow(rootFolder)); }

  // The path the browser writes a download to that the owner sends to
  // `wanted`; empty when no folder can be had.
  std::wstring Stage(ComRef<ICoreWebView2DownloadOperation> operation, const std::string& wanted)
  {
    // This environment's folder and its lock, made at its first download.
    if (!folder && !(folder = DownloadStaging::Open(files, root)))
      return {};
    std::erase_if(entries, [&](const Entry& entry) { return entry.source == operation.Get(); });
    if (entries.size() >= kMaxEntries)
    {
      // The oldest ended download is forgotten; with none, no more start.
      const auto ended = std::find_if(entries.begin(), entries.end(), [](const Entry& entry) { return entry.settled; });
      if (ended == entries.end())
        return {};
      entries.erase(ended);
    }
    const void* source = operation.Get();
    entries.push_back({source, std::move(operation), folder->NextPath(wanted), wanted});
    return Widen(entries.back().staged);
  }

  // Once the download has ended (the first state handler to hear of it):
  // moves the finished file, or removes what was written of it.
  void Settle(ICoreWebView2DownloadOperation* operation)
  {
    Entry* entry = Find(operation);
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    if (entry == nullptr || entry->settled || FAILED(operation->get_State(&state)) ||
        state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
      return;
    entry->settled = true;
    const bool completed = state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
    const std::string saved = folder->Settle(entry->staged, entry->path, completed);
    entry->failed = completed && saved.empty();
    if (!saved.empty())
      entry->path = saved;
    entry->operation.Reset(); // the engine's object is not kept past its end
  }

  // The path the owner knows the download by: the one it chose, then the one
  // it was saved at.
  std::optional<std::string> PathOf(ICoreWebView2DownloadOperation* operation)
  {
    const Entry* entry = Find(operation);
    return entry != nullptr ? std::optional<std::string>(entry->path) : std::nullopt;
  }
  // A finished download that could not be moved out of this folder.
  bool Failed(ICoreWebView2DownloadOperation* operation)
  {
    const Entry* entry = Find(operation);
    return entry != nullptr && entry->failed;
  }

private:
  static constexpr std::size_t kMaxEntries = 64;
  static inline Win32Folders files;

  struct Entry
  {
    const void* source;
    ComRef<ICoreWebView2DownloadOperation> operation; // until it has ended
    std::string staged;
    std::string path;
    bool settled = false;
    bool failed = false;
  };

  Entry* Find(const void* operation)
  {
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.source == operation; });
    return found == entries.end() ? nullptr : &*found;
  }

  std::string root;
  std::vector<Entry> entries;
  std::unique_ptr<DownloadStaging> folder;
};

class Download final : public DownloadOperation
{
public:
  Download(ComRef<ICoreWebView2DownloadOperation> source, std::weak_ptr<Registrations> owner,
           std::shared_ptr<Staging> folder)
      : operation(std::move(source)), registrations(std::move(owner)), staging(std::move(folder))
  {
  }

  std::int64_t TotalBytesToReceive() override
  {
    INT64 total = -1;
    return SUCCEEDED(operation->get_TotalBytesToReceive(&total)) ? total : -1;
  }
  std::int64_t BytesReceived() override
  {
    INT64 received = 0;
    return SUCCEEDED(operation->get_BytesReceived(&received)) ? received : 0;
  }
  std::string MimeType() override { return ReadText(operation.Get(), &ICoreWebView2DownloadOperation::get_MimeType); }
  std::string ContentDisposition() override
  {
    return ReadText(operation.Get(), &ICoreWebView2DownloadOperation::get_ContentDisposition);
  }
  std::string ResultFilePath() override
  {
    if (auto path = staging->PathOf(operation.Get()))
      return *path;
    return ReadText(operation.Get(), &ICoreWebView2DownloadOperation::get_ResultFilePath);
  }
  int State() override
  {
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    if (FAILED(operation->get_State(&state)))
      return kDownloadInProgress;
    // A file the browser finished but that could not be saved is not there.
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED && staging->Failed(operation.Get()))
      return kDownloadInterrupted;
    return static_cast<int>(state);
  }

  std::optional<BrowserEventToken> AddBytesReceivedChanged(Handler handler) override
  {
    auto callback = MakeCallback<ICoreWebView2BytesReceivedChangedEventHandler>(
        IID_ICoreWebView2BytesReceivedChangedEventHandler, Forward(std::move(handler)));
    return Register(Registrations::BytesReceived, callback.Get(),
                    &ICoreWebView2DownloadOperation::add_BytesReceivedChanged,
                    &ICoreWebView2DownloadOperation::remove_BytesReceivedChanged);
  }
  bool RemoveBytesReceivedChanged(BrowserEventToken token) override
  {
    return Unregister(Registrations::BytesReceived, token,
                      &ICoreWebView2DownloadOperation::remove_BytesReceivedChanged);
  }
  std::optional<BrowserEventToken> AddStateChanged(Handler handler) override
  {
    auto callback = MakeCallback<ICoreWebView2StateChangedEventHandler>(IID_ICoreWebView2StateChangedEventHandler,
                                                                        Forward(std::move(handler)));
    return Register(Registrations::StateChanged, callback.Get(), &ICoreWebView2DownloadOperation::add_StateChanged,
                    &ICoreWebView2DownloadOperation::remove_StateChanged);
  }
  bool RemoveStateChanged(BrowserEventToken token) override
  {
    return Unregister(Registrations::StateChanged, token, &ICoreWebView2DownloadOperation::remove_StateChanged);
  }

private:
  // The engine's sender, seen through this same interface.
  std::function<HRESULT(ICoreWebView2DownloadOperation*, IUnknown*)> Forward(Handler handler)
  {
    return [handler = std::move(handler), registrations = registrations,
            staging = staging](ICoreWebView2DownloadOperation* sender, IUnknown*) {
      if (sender != nullptr && handler)
      {
        // The file is where the owner chose before any handler hears of its end.
        staging->Settle(sender);
        Download download(ComRef<ICoreWebView2DownloadOperation>::Share(sender), registrations, staging);
        handler(download);
      }
      return S_OK;
    };
  }

  template <class Handler>
  std::optional<BrowserEventToken>
  Register(Registrations::Event event, Handler* handler,
           HRESULT (STDMETHODCALLTYPE ICoreWebView2DownloadOperation::*add)(Handler*, EventRegistrationToken*),
           HRESULT (STDMETHODCALLTYPE ICoreWebView2DownloadOperation::*remove)(EventRegistrationToken))
  {
    if (auto held = registrations.lock())
      return held->Add(operation.Get(), event, handler, add, remove);
    // The browser is gone: nothing would remove the handler.
    return std::nullopt;
  }

  bool Unregister(Registrations::Event event, BrowserEventToken token,
                  HRESULT (STDMETHODCALLTYPE ICoreWebView2DownloadOperation::*remove)(EventRegistrationToken))
  {
    if (auto held = registrations.lock(); held && held->Remove(operation.Get(), event, token))
      return true;
    return SUCCEEDED((operation.Get()->*remove)(ToToken(token)));
  }

  ComRef<ICoreWebView2DownloadOperation> operation;
  std::weak_ptr<Registrations> registrations;
  std::shared_ptr<Staging> staging;
};

class DownloadStarting final : public DownloadStartingArgs
{
public:
  DownloadStarting(ICoreWebView2DownloadStartingEventArgs* event, std::weak_ptr<Registrations> owner,
                   std::shared_ptr<Staging> folder)
      : args(event), registrations(std::move(owner)), staging(std::move(folder))
  {
  }
  bool SetHandled(bool handled) override { return SUCCEEDED(args->put_Handled(handled ? TRUE : FALSE)); }
  std::shared_ptr<DownloadOperation> Operation() override
  {
    ComRef<ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->get_DownloadOperation(operation.Put())) || !operation)
      return nullptr;
    return std::make_shared<Download>(std::move(operation), registrations, staging);
  }
  bool SetCancel(bool cancel) override { return SUCCEEDED(args->put_Cancel(cancel ? TRUE : FALSE)); }
  std::string ResultFilePath() override
  {
    return ReadText(args, &ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath);
  }
  // The browser writes into the staging folder; the owner's path is where
  // the file goes once finished. Without a staging folder the download is
  // cancelled rather than written over a file at that path.
  bool SetResultFilePath(const std::string& path) override
  {
    ComRef<ICoreWebView2DownloadOperation> operation;
    std::wstring staged;
    if (SUCCEEDED(args->get_DownloadOperation(operation.Put())) && operation)
      staged = staging->Stage(std::move(operation), path);
    if (staged.empty() || FAILED(args->put_ResultFilePath(staged.c_str())))
    {
      args->put_Cancel(TRUE);
      return false;
    }
    return true;
  }

private:
  ICoreWebView2DownloadStartingEventArgs* args; // the event's, for the event's duration
  std::weak_ptr<Registrations> registrations;
  std::shared_ptr<Staging> staging;
};

// ---------------------------------------------------------------------------
// Script dialogs

class Deferral final : public BrowserDeferral
{
public:
  explicit Deferral(ComRef<ICoreWebView2Deferral> source) : deferral(std::move(source)) {}
  bool Complete() override { return SUCCEEDED(deferral->Complete()); }

private:
  ComRef<ICoreWebView2Deferral> deferral;
};

class ScriptDialog final : public ScriptDialogArgs
{
public:
  explicit ScriptDialog(ComRef<ICoreWebView2ScriptDialogOpeningEventArgs> event) : args(std::move(event)) {}
  int Kind() override
  {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    return SUCCEEDED(args->get_Kind(&kind)) ? static_cast<int>(kind) : -1;
  }
  std::optional<std::string> Message() override
  {
    return Read(&ICoreWebView2ScriptDialogOpeningEventArgs::get_Message);
  }
  std::optional<std::string> DefaultText() override
  {
    return Read(&ICoreWebView2ScriptDialogOpeningEventArgs::get_DefaultText);
  }
  bool SetResultText(const std::string& text) override { return SUCCEEDED(args->put_ResultText(Widen(text).c_str())); }
  bool Accept() override { return SUCCEEDED(args->Accept()); }
  std::shared_ptr<BrowserDeferral> GetDeferral() override
  {
    ComRef<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.Put())) || !deferral)
      return nullptr;
    return std::make_shared<Deferral>(std::move(deferral));
  }
  // get_Uri is the address of the document that asked, a frame's included;
  // one that cannot be told is no document's (empty).
  std::optional<std::string> Source() override
  {
    return ReadText(args.Get(), &ICoreWebView2ScriptDialogOpeningEventArgs::get_Uri);
  }

private:
  std::optional<std::string> Read(HRESULT (STDMETHODCALLTYPE ICoreWebView2ScriptDialogOpeningEventArgs::*get)(LPWSTR*))
  {
    LPWSTR text = nullptr;
    if (FAILED((args.Get()->*get)(&text)))
      return std::nullopt;
    return TakeText(text);
  }

  ComRef<ICoreWebView2ScriptDialogOpeningEventArgs> args;
};

// ---------------------------------------------------------------------------
// Browser, controller, environment

class Core final : public BrowserCore
{
public:
  Core(std::shared_ptr<Apartment> held, ComRef<ICoreWebView2> source, std::shared_ptr<Registrations> owner,
       std::shared_ptr<Staging> folder)
      : apartment(std::move(held)), core(std::move(source)), registrations(std::move(owner)), staging(std::move(folder))
  {
  }
  ~Core() override { registrations->RemoveAll(); }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  bool ApplySettings(const BrowserSettings& wanted) override
  {
    ComRef<ICoreWebView2Settings> settings;
    if (FAILED(core->get_Settings(settings.Put())) || !settings)
      return false;
    bool ok = SUCCEEDED(settings->put_IsScriptEnabled(wanted.scriptEnabled));
    ok = SUCCEEDED(settings->put_AreDefaultScriptDialogsEnabled(wanted.defaultScriptDialogsEnabled)) && ok;
    ok = SUCCEEDED(settings->put_IsWebMessageEnabled(wanted.webMessageEnabled)) && ok;
    ok = SUCCEEDED(settings->put_AreDefaultContextMenusEnabled(wanted.defaultContextMenusEnabled)) && ok;
    ok = SUCCEEDED(settings->put_AreDevToolsEnabled(wanted.devToolsEnabled)) && ok;
    ok = SUCCEEDED(settings->put_IsZoomControlEnabled(wanted.zoomControlEnabled)) && ok;
    ok = SUCCEEDED(settings->put_IsStatusBarEnabled(wanted.statusBarEnabled)) && ok;
    // The later settings where the runtime has them; an older runtime
    // keeps its own defaults for these.
    if (auto settings3 = settings.As<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
      settings3->put_AreBrowserAcceleratorKeysEnabled(wanted.browserAcceleratorKeysEnabled);
    if (auto settings4 = settings.As<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4))
      settings4->put_IsGeneralAutofillEnabled(wanted.generalAutofillEnabled);
    if (auto settings5 = settings.As<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
      settings5->put_IsPinchZoomEnabled(wanted.pinchZoomEnabled);
    if (auto settings6 = settings.As<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
      settings6->put_IsSwipeNavigationEnabled(wanted.swipeNavigationEnabled);
    return ok;
  }

  bool AddScriptToExecuteOnDocumentCreated(const std::string& script) override
  {
    auto done = MakeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
    return SUCCEEDED(core->AddScriptToExecuteOnDocumentCreated(Widen(script).c_str(), done.Get()));
  }

  bool ExecuteScript(const std::string& script, ScriptCompletion done) override
  {
    auto callback = MakeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
        IID_ICoreWebView2ExecuteScriptCompletedHandler, [done = std::move(done)](HRESULT, LPCWSTR result) {
          if (done)
            done(result != nullptr ? std::optional<std::string>(Narrow(result)) : std::nullopt);
          return S_OK;
        });
    return SUCCEEDED(core->ExecuteScript(Widen(script).c_str(), callback.Get()));
  }

  bool NavigateToString(const std::string& html) override
  {
    return SUCCEEDED(core->NavigateToString(Widen(html).c_str()));
  }

  bool Reload() override { return SUCCEEDED(core->Reload()); }

  std::optional<BrowserEventToken> AddWebMessageReceived(MessageHandler handler) override
  {
    auto callback = MakeCallback<ICoreWebView2WebMessageReceivedEventHandler>(
        IID_ICoreWebView2WebMessageReceivedEventHandler,
        [handler = std::move(handler)](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          LPWSTR json = nullptr;
          if (args == nullptr || !handler || FAILED(args->get_WebMessageAsJson(&json)))
            return S_OK;
          // Each UTF-16 unit is one UTF-8 byte at least: a message longer
          // than the cap in units is refused before it is converted.
          if (json != nullptr && wcsnlen(json, kMaxWebMessageBytes + 1) > kMaxWebMessageBytes)
          {
            CoTaskMemFree(json);
            return S_OK;
          }
          // A message whose sender cannot be told is no one's: its source
          // stays empty, which no document has.
          if (auto text = TakeText(json))
            handler(*text, ReadText(args, &ICoreWebView2WebMessageReceivedEventArgs::get_Source));
          return S_OK;
        });
    return registrations->Add(core.Get(), Registrations::WebMessage, callback.Get(),
                              &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived);
  }

  std::optional<BrowserEventToken> AddNavigationStarting(NavigationStartingHandler handler) override
  {
    auto callback = MakeCallback<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [handler = std::move(handler)](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          if (args == nullptr || !handler)
            return S_OK;
          NavigationStartingArgs navigation;
          navigation.uri = ReadText(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
          BOOL userInitiated = FALSE;
          navigation.userInitiated = SUCCEEDED(args->get_IsUserInitiated(&userInitiated)) && userInitiated;
          handler(navigation);
          if (navigation.cancel)
            args->put_Cancel(TRUE);
          return S_OK;
        });
    return registrations->Add(core.Get(), Registrations::NavigationStarting, callback.Get(),
                              &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting);
  }

  std::optional<BrowserEventToken> AddNavigationCompleted(NavigationCompletedHandler handler) override
  {
    auto callback = MakeCallback<ICoreWebView2NavigationCompletedEventHandler>(
        IID_ICoreWebView2NavigationCompletedEventHandler,
        [handler = std::move(handler)](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
          BOOL success = FALSE;
          if (args != nullptr && SUCCEEDED(args->get_IsSuccess(&success)) && handler)
            handler(success != FALSE);
          return S_OK;
        });
    return registrations->Add(core.Get(), Registrations::NavigationCompleted, callback.Get(),
                              &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted);
  }

  std::optional<BrowserEventToken> AddNewWindowRequested(NewWindowHandler handler) override
  {
    auto callback = MakeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
        IID_ICoreWebView2NewWindowRequestedEventHandler,
        [handler = std::move(handler)](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          if (args == nullptr || !handler)
            return S_OK;
          NewWindowRequestedArgs request;
          request.uri = ReadText(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri);
          BOOL userInitiated = FALSE;
          request.userInitiated = SUCCEEDED(args->get_IsUserInitiated(&userInitiated)) && userInitiated;
          // The frame that asked; a runtime without it tells no source.
          const auto withFrame =
              ComRef<ICoreWebView2NewWindowRequestedEventArgs>::Share(args)
                  .As<ICoreWebView2NewWindowRequestedEventArgs3>(IID_ICoreWebView2NewWindowRequestedEventArgs3);
          ComRef<ICoreWebView2FrameInfo> frame;
          if (withFrame && SUCCEEDED(withFrame->get_OriginalSourceFrameInfo(frame.Put())) && frame)
            request.source = ReadText(frame.Get(), &ICoreWebView2FrameInfo::get_Source);
          handler(request);
          if (request.handled)
            args->put_Handled(TRUE);
          return S_OK;
        });
    return registrations->Add(core.Get(), Registrations::NewWindow, callback.Get(),
                              &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested);
  }

  std::optional<BrowserEventToken> AddScriptDialogOpening(ScriptDialogHandler handler) override
  {
    auto callback = MakeCallback<ICoreWebView2ScriptDialogOpeningEventHandler>(
        IID_ICoreWebView2ScriptDialogOpeningEventHandler,
        [handler = std::move(handler)](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
          // The arguments are held past the event, with their deferral.
          if (args != nullptr && handler)
            handler(std::make_shared<ScriptDialog>(ComRef<ICoreWebView2ScriptDialogOpeningEventArgs>::Share(args)));
          return S_OK;
        });
    return registrations->Add(core.Get(), Registrations::ScriptDialog, callback.Get(),
                              &ICoreWebView2::add_ScriptDialogOpening, &ICoreWebView2::remove_ScriptDialogOpening);
  }

  std::optional<BrowserEventToken> AddDownloadStarting(DownloadStartingHandler handler) override
  {
    const ComRef<ICoreWebView2_4> core4 = core.As<ICoreWebView2_4>(IID_ICoreWebView2_4);
    if (!core4)
      return std::nullopt;
    auto callback = MakeCallback<ICoreWebView2DownloadStartingEventHandler>(
        IID_ICoreWebView2DownloadStartingEventHandler,
        [handler = std::move(handler), weak = std::weak_ptr<Registrations>(registrations),
         staging = staging](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          if (args != nullptr && handler)
          {
            DownloadStarting starting(args, weak, staging);
            handler(starting);
          }
          return S_OK;
        });
    return registrations->Add(core4.Get(), Registrations::DownloadStarting, callback.Get(),
                              &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting);
  }

  std::optional<BrowserEventToken> AddProcessFailed(ProcessFailedHandler handler) override
  {
    auto callback = MakeCallback<ICoreWebView2ProcessFailedEventHandler>(
        IID_ICoreWebView2ProcessFailedEventHandler,
        [handler = std::move(handler), weak = std::weak_ptr<Registrations>(registrations)](
            ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
          if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind)))
            return S_OK;
          const std::optional<BrowserProcessFailure> failure = PageFailure(kind);
          if (!failure)
            return S_OK;
          // A browser whose process exited is closed: nothing more of it
          // reaches the editor.
          if (*failure == BrowserProcessFailure::browserExited)
            if (auto held = weak.lock())
              held->RemoveAll();
          if (handler)
            handler(*failure);
          return S_OK;
        });
    return registrations->Add(core.Get(), Registrations::ProcessFailed, callback.Get(),
                              &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed);
  }

private:
  // The failures of the page's own processes. Every other kind (a
  // subframe's renderer, the GPU, utility, sandbox helper or plug-in
  // processes) the runtime recovers from by itself, the page running on.
  static std::optional<BrowserProcessFailure> PageFailure(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
  {
    switch (kind)
    {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: return BrowserProcessFailure::browserExited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: return BrowserProcessFailure::pageExited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: return BrowserProcessFailure::pageUnresponsive;
    default: return std::nullopt;
    }
  }

  std::shared_ptr<Apartment> apartment; // released last
  ComRef<ICoreWebView2> core;
  std::shared_ptr<Registrations> registrations;
  std::shared_ptr<Staging> staging;
};

class Controller final : public BrowserController
{
public:
  Controller(std::shared_ptr<Apartment> held, ComRef<ICoreWebView2Controller> source, std::shared_ptr<Staging> folder)
      : apartment(std::move(held)), controller(std::move(source)), staging(std::move(folder))
  {
  }
  ~Controller() override { registrations->RemoveAll(); }
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  std::shared_ptr<BrowserCore> CoreWebView() override
  {
    ComRef<ICoreWebView2> core;
    if (FAILED(controller->get_CoreWebView2(core.Put())) || !core)
      return nullptr;
    return std::make_shared<Core>(apartment, std::move(core), registrations, staging);
  }
  bool SetVisible(bool visible) override { return SUCCEEDED(controller->put_IsVisible(visible ? TRUE : FALSE)); }
  bool SetBounds(const Rect& bounds) override { return SUCCEEDED(controller->put_Bounds(ToRect(bounds))); }
  bool SetBoundsAndZoomFactor(const Rect& bounds, double zoom) override
  {
    return SUCCEEDED(controller->SetBoundsAndZoomFactor(ToRect(bounds), zoom));
  }
  bool SetDefaultBackgroundColor(const BrowserColor& color) override
  {
    const ComRef<ICoreWebView2Controller2> controller2 =
        controller.As<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2);
    if (!controller2)
      return false;
    COREWEBVIEW2_COLOR native{color.alpha, color.red, color.green, color.blue};
    return SUCCEEDED(controller2->put_DefaultBackgroundColor(native));
  }
  bool SetRasterizationScale(double scale) override
  {
    // The runtime would follow the monitor (times the text size) on its
    // own, unlike the window the plug-in sizes from the host's scale.
    const ComRef<ICoreWebView2Controller3> controller3 =
        controller.As<ICoreWebView2Controller3>(IID_ICoreWebView2Controller3);
    if (!controller3)
      return false;
    if (!monitorDetectionOff)
      monitorDetectionOff = SUCCEEDED(controller3->put_ShouldDetectMonitorScaleChanges(FALSE));
    return SUCCEEDED(controller3->put_RasterizationScale(scale));
  }
  bool NotifyParentWindowPositionChanged() override
  {
    return SUCCEEDED(controller->NotifyParentWindowPositionChanged());
  }
  bool Close() override
  {
    // The handlers go while the browser still answers.
    registrations->RemoveAll();
    return SUCCEEDED(controller->Close());
  }

private:
  static RECT ToRect(const Rect& bounds) { return RECT{bounds.left, bounds.top, bounds.right, bounds.bottom}; }

  std::shared_ptr<Apartment> apartment; // released last
  ComRef<ICoreWebView2Controller> controller;
  // Shared by the browsers this controller hands out.
  std::shared_ptr<Registrations> registrations = std::make_shared<Registrations>();
  std::shared_ptr<Staging> staging;
  bool monitorDetectionOff = false;
};

// The environment options: WebView2's own options class needs WRL, which
// mingw-w64 does not have, so the three option interfaces are ours. Every
// value not set keeps the engine's default.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions2,
                                                  ICoreWebView2EnvironmentOptions3>
{
public:
  explicit EnvironmentOptions(const BrowserEnvironmentOptions& options)
      : ComObject(IID_ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions2,
                  IID_ICoreWebView2EnvironmentOptions3),
        targetVersion(Widen(options.targetCompatibleBrowserVersion)),
        singleSignOn(options.allowSingleSignOnUsingOsPrimaryAccount),
        exclusiveAccess(options.exclusiveUserDataFolderAccess),
        customCrashReporting(options.customCrashReportingEnabled)
  {
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override
  {
    return GiveText(arguments, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return Store(arguments, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return GiveText(language, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return Store(language, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override
  {
    return GiveText(targetVersion, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override
  {
    return Store(targetVersion, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override
  {
    return Give(singleSignOn, allow);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override
  {
    singleSignOn = allow != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override
  {
    return Give(exclusiveAccess, value);
  }
  HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) override
  {
    exclusiveAccess = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) override
  {
    return Give(customCrashReporting, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) override
  {
    customCrashReporting = value != FALSE;
    return S_OK;
  }

private:
  static HRESULT Store(std::wstring& field, LPCWSTR value)
  {
    field = value != nullptr ? value : L"";
    return S_OK;
  }
  static HRESULT Give(bool field, BOOL* out)
  {
    if (out == nullptr)
      return E_POINTER;
    *out = field ? TRUE : FALSE;
    return S_OK;
  }

  std::wstring arguments;
  std::wstring language;
  std::wstring targetVersion;
  bool singleSignOn;
  bool exclusiveAccess;
  bool customCrashReporting;
};

// The folder of the module that holds this code (the plug-in, or a test
// program), with its trailing separator.
std::wstring ThisModuleFolder()
{
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ThisModuleFolder), &self))
    return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;)
  {
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return {};
    if (length < path.size())
    {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// CreateCoreWebView2EnvironmentWithOptions from the loader beside the module,
// loaded by its full path; null with the system's error otherwise. The loader
// stays loaded for the process: the engine may still call into it.
Win32BrowserEngine::CreateEnvironmentFunction LoadLoader(long& error)
{
  const std::wstring folder = ThisModuleFolder();
  if (folder.empty())
  {
    error = HRESULT_FROM_WIN32(GetLastError());
    return nullptr;
  }
  const std::wstring path = folder + kLoaderName;
  // Its own dependencies come from the system folder only.
  HMODULE loader =
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loader == nullptr)
  {
    error = HRESULT_FROM_WIN32(GetLastError());
    return nullptr;
  }
  FARPROC found = GetProcAddress(loader, kCreateEnvironmentName);
  if (found == nullptr)
  {
    error = HRESULT_FROM_WIN32(GetLastError());
    FreeLibrary(loader);
    return nullptr;
  }
  return reinterpret_cast<Win32BrowserEngine::CreateEnvironmentFunction>(reinterpret_cast<void*>(found));
}

void Record(Outcome& outcome, HRESULT result)
{
  outcome.result = result;
  outcome.failure.code = result;
  if (SUCCEEDED(result))
    outcome.failure.kind = BrowserFailureKind::unknown;
  else if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
    outcome.failure.kind = BrowserFailureKind::noRuntime; // the loader's answer without a runtime
  else if (result == CO_E_NOTINITIALIZED || result == RPC_E_CHANGED_MODE)
    outcome.failure.kind = BrowserFailureKind::unusableThread;
  else if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE))
    outcome.failure.kind = BrowserFailureKind::folderInUse;
  else if (result == E_ACCESSDENIED || result == HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT) ||
           result == HRESULT_FROM_WIN32(ERROR_DISK_FULL))
    outcome.failure.kind = BrowserFailureKind::folderNotWritable;
  else
    outcome.failure.kind = BrowserFailureKind::other;
}

// The name of this kind of host process: its program and its DPI awareness,
// which decide the browser process's launch settings a folder's browser is
// bound to.
std::wstring ProcessKindName()
{
  std::wstring program = L"host";
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length > 0 && length < path.size())
  {
    path.resize(length);
    const std::wstring stem = std::filesystem::path(path).stem().wstring();
    if (!stem.empty())
      program = stem;
  }

  // Windows 10 1607 and later; looked up by name so the module still loads
  // on older systems, where only the process's awareness is known.
  std::wstring awareness = IsProcessDPIAware() ? L"system" : L"unaware";
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  using ThreadContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using AwarenessFn = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using EqualFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
  auto threadContext = reinterpret_cast<ThreadContextFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  auto awarenessOf = reinterpret_cast<AwarenessFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  auto equal =
      reinterpret_cast<EqualFn>(reinterpret_cast<void*>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
  if (user32 != nullptr && threadContext != nullptr && awarenessOf != nullptr)
  {
    const DPI_AWARENESS_CONTEXT context = threadContext();
    switch (awarenessOf(context))
    {
    case DPI_AWARENESS_UNAWARE: awareness = L"unaware"; break;
    case DPI_AWARENESS_SYSTEM_AWARE: awareness = L"system"; break;
    case DPI_AWARENESS_PER_MONITOR_AWARE:
      awareness = equal != nullptr && equal(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ? L"permonitorv2"
                                                                                                 : L"permonitor";
      break;
    default: break;
    }
  }
  return program + L"-" + awareness;
}

// A folder the browser can keep its data in: made if missing, and written
// to. The system's error otherwise.
HRESULT CheckWritable(const std::wstring& folder)
{
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
  const std::wstring probe = folder + L"\\write-probe-" + std::to_wstring(GetCurrentProcessId());
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE)
  {
    const DWORD code = GetLastError();
    // A path through a file, a missing drive: the folder cannot be there.
    return code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY || code == ERROR_FILE_NOT_FOUND
               ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)
               : HRESULT_FROM_WIN32(code);
  }
  CloseHandle(file);
  return S_OK;
}

// Keeps this module loaded for the rest of the process once a browser may
// call into it: WebView2 may release the plug-in's callback objects after
// the host's last call and FreeLibrary.
void PinThisModule()
{
  static const bool pinned = [] {
    HMODULE self = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                              reinterpret_cast<LPCWSTR>(&PinThisModule), &self) != FALSE;
  }();
  (void)pinned;
}

// What a creation needs to be made again in another folder.
struct Launch
{
  Win32BrowserEngine::CreateEnvironmentFunction create = nullptr;
  BrowserEnvironmentOptions options;
  std::shared_ptr<Apartment> apartment;
  std::shared_ptr<Outcome> outcome;
  std::shared_ptr<Staging> staging;
  // The folder of this kind of process, beside the shared one; empty once
  // in it (or without a folder of the plug-in's own).
  std::wstring ownFolder;
};

using EnvironmentMade = std::function<void(HRESULT result, ICoreWebView2Environment* created)>;

// Mutes a completion whose call failed at once: the caller was told so and
// expects no completion (a loader may report the same failure both ways).
using Muted = std::shared_ptr<bool>;

// CreateCoreWebView2EnvironmentWithOptions for `folder`; false when it failed
// at once (recorded, and `made` never runs).
bool StartEnvironment(const Launch& launch, const std::wstring& folder, EnvironmentMade made)
{
  Muted muted = std::make_shared<bool>(false);
  auto callback = MakeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [made = std::move(made), muted](HRESULT hr, ICoreWebView2Environment* created) {
        if (!*muted)
          made(hr, created);
        return S_OK;
      });
  const ComRef<EnvironmentOptions> environmentOptions =
      ComRef<EnvironmentOptions>::Adopt(new EnvironmentOptions(launch.options));
  launch.outcome->result = S_OK;
  const HRESULT hr =
      launch.create(nullptr, folder.empty() ? nullptr : folder.c_str(),
                    static_cast<ICoreWebView2EnvironmentOptions*>(environmentOptions.Get()), callback.Get());
  if (FAILED(hr))
  {
    Record(*launch.outcome, hr);
    *muted = true;
    return false;
  }
  return true;
}

class Environment final : public BrowserEnvironment, public std::enable_shared_from_this<Environment>
{
public:
  Environment(ComRef<ICoreWebView2Environment> source, Launch settings)
      : launch(std::move(settings)), environment(std::move(source))
  {
  }

  bool CreateController(WindowHandle parentWindow, ControllerCompletion done) override
  {
    Muted muted = std::make_shared<bool>(false);
    auto callback = MakeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [done = std::move(done), muted, launch = launch, parentWindow](HRESULT result,
                                                                       ICoreWebView2Controller* created) {
          if (*muted || !done)
            return S_OK;
          if (SUCCEEDED(result) && created != nullptr)
          {
            Record(*launch.outcome, S_OK);
            done(std::make_shared<Controller>(launch.apartment, ComRef<ICoreWebView2Controller>::Share(created),
                                              launch.staging));
            return S_OK;
          }
          // The folder's browser process runs with other launch settings
          // (another host, another DPI awareness): this kind of process
          // gets a folder of its own, as it would at every later start.
          if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && !launch.ownFolder.empty())
          {
            Launch own = launch;
            own.ownFolder.clear();
            if (StartEnvironment(
                    own, launch.ownFolder, [own, parentWindow, done](HRESULT hr, ICoreWebView2Environment* made) {
                      Record(*own.outcome, hr);
                      if (FAILED(hr) || made == nullptr)
                      {
                        done(nullptr);
                        return;
                      }
                      auto moved = std::make_shared<Environment>(ComRef<ICoreWebView2Environment>::Share(made), own);
                      if (!moved->CreateController(parentWindow, done))
                        done(nullptr);
                    }))
              return S_OK;
            done(nullptr);
            return S_OK;
          }
          Record(*launch.outcome, FAILED(result) ? result : E_POINTER);
          done(nullptr);
          return S_OK;
        });
    const HRESULT hr = environment->CreateCoreWebView2Controller(ToHwnd(parentWindow), callback.Get());
    if (SUCCEEDED(hr))
      return true;
    Record(*launch.outcome, hr);
    *muted = true;
    return false;
  }

private:
  Launch launch; // its apartment is left after the environment is released
  ComRef<ICoreWebView2Environment> environment;
};

} // namespace

Win32BrowserEngine::Win32BrowserEngine() : outcome(std::make_shared<Outcome>()) {}

Win32BrowserEngine::Win32BrowserEngine(CreateEnvironmentFunction function)
    : create(function), outcome(std::make_shared<Outcome>())
{
}

long Win32BrowserEngine::LastResult() const
{
  return outcome->result;
}

BrowserFailure Win32BrowserEngine::LastFailure() const
{
  return outcome->failure;
}

bool Win32BrowserEngine::CreateEnvironment(const std::string& userDataFolder, const BrowserEnvironmentOptions& options,
                                           EnvironmentCompletion done)
{
  if (create == nullptr)
  {
    long error = E_FAIL;
    create = LoadLoader(error);
    if (create == nullptr)
    {
      // A missing loader is a broken installation, not a missing runtime.
      Record(*outcome,
             error == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) : error);
      return false;
    }
  }

  // WebView2 is created in a single-threaded apartment; a host thread in
  // the multithreaded one cannot have it.
  HRESULT entered = S_OK;
  std::shared_ptr<Apartment> apartment = Apartment::Enter(entered);
  if (!apartment)
  {
    Record(*outcome, entered);
    return false;
  }

  const std::wstring folder = Widen(userDataFolder);
  if (!folder.empty())
    if (const HRESULT writable = CheckWritable(folder); FAILED(writable))
    {
      Record(*outcome, writable);
      outcome->failure.kind = BrowserFailureKind::folderNotWritable;
      return false;
    }

  // Downloads are staged in the user-data folder (the temporary folder
  // without one); what crashed hosts left there goes first.
  std::wstring downloads;
  if (!folder.empty())
    downloads = folder + L"\\Downloads";
  else if (wchar_t temp[MAX_PATH + 1] = {}; GetTempPathW(MAX_PATH + 1, temp) != 0)
    downloads = std::wstring(temp) + L"LyranexusVST Downloads";
  if (!downloads.empty())
    Staging::RemoveLeft(downloads);

  Launch launch;
  launch.create = create;
  launch.options = options;
  launch.apartment = std::move(apartment);
  launch.outcome = outcome;
  launch.staging = std::make_shared<Staging>(downloads);
  if (!folder.empty())
    launch.ownFolder = folder + L"\\" + ProcessKindName();

  PinThisModule();
  return StartEnvironment(
      launch, folder, [done = std::move(done), launch](HRESULT hr, ICoreWebView2Environment* created) {
        Record(*launch.outcome, hr);
        if (!done)
          return;
        if (SUCCEEDED(hr) && created != nullptr)
          done(std::make_shared<Environment>(ComRef<ICoreWebView2Environment>::Share(created), launch));
        else
          done(nullptr);
      });
}

} // namespace platform::win32
