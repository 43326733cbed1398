#pragma once
// The browser engine of the Windows module: Microsoft WebView2 through its
// COM interfaces, a thin pass-through. The environment comes from
// CreateCoreWebView2EnvironmentWithOptions, taken from the WebView2 loader
// that ships next to the module (never from the host's search path); every
// other object comes from the environment. Texts cross as UTF-16 and reach
// the editor as UTF-8. UI thread.

#include "platform/BrowserEngine.h"

#include <memory>

// The SDK's own types (WebView2.h); the engine's users need not include it.
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace platform::win32
{

struct Outcome;

class Win32BrowserEngine final : public BrowserEngine
{
public:
  // The signature of CreateCoreWebView2EnvironmentWithOptions.
  using CreateEnvironmentFunction = long(__stdcall*)(const wchar_t* browserExecutableFolder,
                                                     const wchar_t* userDataFolder,
                                                     ICoreWebView2EnvironmentOptions* options,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

  // The loader's function, loaded on first use from "WebView2Loader.dll"
  // in the folder of the module that holds this code.
  Win32BrowserEngine();
  // Another creation function (the engine's one way in).
  explicit Win32BrowserEngine(CreateEnvironmentFunction function);

  // Enters a single-threaded COM apartment for the browser (left when its
  // last object goes), makes sure the user-data folder can be written, and
  // when the folder's browser already runs with other launch settings makes
  // the controller in a folder of this kind of process beside it.
  bool CreateEnvironment(const std::string& userDataFolder, const BrowserEnvironmentOptions& options,
                         EnvironmentCompletion done) override;
  BrowserFailure LastFailure() const override;

  // The HRESULT of the latest creation step: S_OK, the loader's or the
  // runtime's failure, or the system error of loading the loader.
  long LastResult() const;

private:
  CreateEnvironmentFunction create = nullptr;
  // Shared with the completions, which may run after the engine is gone.
  std::shared_ptr<Outcome> outcome;
};

} // namespace platform::win32
