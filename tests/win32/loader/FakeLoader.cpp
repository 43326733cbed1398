// A stand-in for WebView2Loader.dll made of the runtime doubles: a copy of
// the module loaded from a folder holding this library finds it where it
// looks for the loader, and gets a browser that a test drives through the
// functions below. The module test loads, frees and loads the module again
// with it.

#include <windows.h>

#include "../RuntimeDoubles.h"

namespace
{

wv2test::ComRef<wv2test::FakeEnvironment> environment;
wv2test::ComRef<wv2test::FakeController> controller;

} // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserFolder, PCWSTR userDataFolder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
  return wv2test::CreateEnvironment(browserFolder, userDataFolder, options, handler);
}

// Completes what the module asked for; true once its browser is there.
__declspec(dllexport) bool LnFakeCompleteBrowser()
{
  if (wv2test::environmentRequest.pending != nullptr)
    environment = wv2test::CompleteEnvironment();
  if (environment && environment->pending != nullptr)
    controller = environment->CompleteController();
  return controller && !controller->closed;
}

// How many pages the browser was given.
__declspec(dllexport) int LnFakePageCount()
{
  return controller ? static_cast<int>(controller->webView->pages.size()) : 0;
}

// The page posts a message (its JSON), from the plug-in's own first page.
__declspec(dllexport) void LnFakePostMessage(const wchar_t* json)
{
  if (!controller)
    return;
  wv2test::FakeWebView* webView = controller->webView.Get();
  auto args =
      wv2test::ComRef<wv2test::FakeWebMessageArgs>::Adopt(new wv2test::FakeWebMessageArgs(json, L"about:blank"));
  webView->webMessageReceived.Raise(static_cast<ICoreWebView2*>(webView),
                                    static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.Get()));
}

// How many of the scripts the module ran contain `text`.
__declspec(dllexport) int LnFakeScriptsContaining(const char* text)
{
  if (!controller)
    return 0;
  int found = 0;
  for (const std::string& script : controller->webView->executed)
    found += script.find(text) != std::string::npos ? 1 : 0;
  return found;
}

// Lets every double go (before the module that made their handlers does).
__declspec(dllexport) void LnFakeRelease()
{
  controller.Reset();
  environment.Reset();
  wv2test::environmentRequest = {};
}
}
