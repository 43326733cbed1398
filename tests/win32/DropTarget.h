#pragma once
// The host's side of an OLE file drag: a visible window under the cursor
// with a drop target that takes copies (or refuses them) and reads what a
// Windows host reads: the formats offered, the CF_HDROP block as it is, and
// the paths DragQueryFileW finds in it.

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include "platform/win32/WideText.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win32test
{

// Reads the CF_HDROP block of a data object as a host does: the bytes as they
// are and the paths DragQueryFileW finds in them.
inline HRESULT ReadFileDrop(::IDataObject* data, std::vector<std::uint8_t>& block, std::vector<std::string>& paths)
{
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  const HRESULT result = data->GetData(&format, &medium);
  if (FAILED(result))
    return result;
  if (const void* bytes = GlobalLock(medium.hGlobal))
  {
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    block.assign(first, first + GlobalSize(medium.hGlobal));
    GlobalUnlock(medium.hGlobal);
  }
  auto drop = static_cast<HDROP>(medium.hGlobal);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i)
  {
    wchar_t path[MAX_PATH * 4] = {};
    DragQueryFileW(drop, i, path, MAX_PATH * 4);
    paths.push_back(platform::win32::Narrow(path));
  }
  ReleaseStgMedium(&medium);
  return result;
}

// COM objects are never deleted through their interface: no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class FileDropTarget final : public ::IDropTarget
{
public:
  explicit FileDropTarget(bool accept) : accepting(accept) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
  {
    if (iid == IID_IUnknown || iid == IID_IDropTarget)
    {
      *object = static_cast<::IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refCount; }
  ULONG STDMETHODCALLTYPE Release() override { return --refCount; }

  HRESULT STDMETHODCALLTYPE DragEnter(::IDataObject* data, DWORD, POINTL, DWORD* effect) override
  {
    ++enters;
    if (onEnter)
      onEnter();
    IEnumFORMATETC* formats = nullptr;
    if (data->EnumFormatEtc(DATADIR_GET, &formats) == S_OK)
    {
      FORMATETC format{};
      while (formats->Next(1, &format, nullptr) == S_OK)
        offered.push_back(format.cfFormat);
      formats->Release();
    }
    FORMATETC text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    FORMATETC files{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    textAnswer = data->QueryGetData(&text);
    filesAnswer = data->QueryGetData(&files);
    *effect = accepting ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override
  {
    *effect = accepting ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override
  {
    ++leaves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(::IDataObject* data, DWORD, POINTL, DWORD* effect) override
  {
    dataResult = ReadFileDrop(data, block, paths);
    if (keepsData)
    {
      data->AddRef();
      kept = data;
    }
    *effect = accepting ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }

  bool accepting;
  ULONG refCount = 1;
  int enters = 0;
  int leaves = 0;
  std::vector<CLIPFORMAT> offered;
  HRESULT textAnswer = E_FAIL;
  HRESULT filesAnswer = E_FAIL;
  HRESULT dataResult = E_FAIL;
  std::vector<std::uint8_t> block;
  std::vector<std::string> paths;
  // A host that keeps the data object past the drop holds a reference of its own.
  bool keepsData = false;
  ::IDataObject* kept = nullptr;
  // What the host's thread does meanwhile (its messages run inside the drag).
  std::function<void()> onEnter;
};

#pragma GCC diagnostic pop

// A topmost window of the host's, registered as a drop target, with the
// cursor over it; gone with the object.
class HostDropWindow
{
public:
  explicit HostDropWindow(bool accept) : target(accept)
  {
    OleInitialize(nullptr); // RegisterDragDrop needs OLE on the thread
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = &DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"LnTestDropTarget";
      return RegisterClassExW(&wc) != 0;
    }();
    if (registered)
      window = CreateWindowExW(WS_EX_TOPMOST, L"LnTestDropTarget", L"Host", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    registeredTarget = window != nullptr && RegisterDragDrop(window, &target) == S_OK;
    SetCursorPos(300, 250);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
  }
  ~HostDropWindow()
  {
    if (registeredTarget)
      RevokeDragDrop(window);
    if (window != nullptr)
      DestroyWindow(window);
    OleUninitialize();
  }
  HostDropWindow(const HostDropWindow&) = delete;
  HostDropWindow& operator=(const HostDropWindow&) = delete;

  bool Ready() const { return registeredTarget; }

  FileDropTarget target;
  HWND window = nullptr;
  bool registeredTarget = false;
};

} // namespace win32test
