// A real OLE drag of the export's data object onto a drop target in this
// process: the target reads the CF_HDROP block as any host would.

#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include "export/DataObject.h"
#include "export/DropSource.h"
#include "platform/DragDropService.h"
#include "platform/WindowSystem.h"
#include "platform/win32/WideText.h"

#include <string>
#include <vector>

namespace
{

// COM objects are never deleted through their interface: no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The host side: a drop target that takes copies and keeps the dropped paths.
class FileDropTarget final : public ::IDropTarget
{
public:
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

  HRESULT STDMETHODCALLTYPE DragEnter(::IDataObject*, DWORD, POINTL, DWORD* effect) override
  {
    ++enters;
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override
  {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(::IDataObject* data, DWORD, POINTL, DWORD* effect) override
  {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    dataResult = data->GetData(&format, &medium);
    if (SUCCEEDED(dataResult))
    {
      auto drop = static_cast<HDROP>(medium.hGlobal);
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i)
      {
        wchar_t path[MAX_PATH * 4] = {};
        DragQueryFileW(drop, i, path, MAX_PATH * 4);
        paths.push_back(platform::win32::Narrow(path));
      }
      ReleaseStgMedium(&medium);
    }
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }

  ULONG refCount = 1;
  int enters = 0;
  HRESULT dataResult = E_FAIL;
  std::vector<std::string> paths;
};

#pragma GCC diagnostic pop

platform::LResult PlainProc(platform::WindowHandle w, std::uint32_t m, platform::WParam wp, platform::LParam lp)
{
  return platform::Windows().DefaultProc(w, m, wp, lp);
}

TEST(Win32DragDropTest, DoDragDropHandsTheFilePathToADropTarget)
{
  platform::DragDropService& ole = platform::DragDrop();
  const platform::HResult init = ole.OleInitialize();
  ASSERT_TRUE(init == platform::kSOk || init == platform::kSFalse);

  // The host's arrangement: a visible window under the cursor.
  platform::WindowSystem& windows = platform::Windows();
  platform::WindowClass wc;
  wc.name = "LnTestDropTarget";
  wc.procedure = &PlainProc;
  windows.RegisterWindowClass(wc);
  platform::WindowSpec spec;
  spec.className = "LnTestDropTarget";
  spec.style = platform::kWsPopup | platform::kWsVisible;
  spec.exStyle = platform::kWsExTopmost;
  spec.x = 100;
  spec.y = 100;
  spec.width = 400;
  spec.height = 300;
  platform::WindowHandle host = windows.Create(spec);
  ASSERT_NE(host, nullptr);
  FileDropTarget target;
  ASSERT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(host), &target), S_OK);
  SetCursorPos(300, 250);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&msg);

  const std::string path = "C:\\Users\\Public\\LyraNexus\\Accord \xC3\xA9t\xC3\xA9.mid";
  auto* data = new DragAndDropHelpers::DataObject(path);
  auto* source = new DragAndDropHelpers::DropSource();
  std::uint32_t effect = 0;
  // No mouse button is down, so the source drops at the first check.
  const platform::HResult result = ole.DoDragDrop(data, source, platform::kDropEffectCopy, &effect);
  data->Release();
  source->Release();

  EXPECT_EQ(result, platform::kDragDropSDrop);
  EXPECT_EQ(effect, platform::kDropEffectCopy);
  EXPECT_EQ(target.enters, 1);
  EXPECT_EQ(target.dataResult, S_OK);
  ASSERT_EQ(target.paths.size(), 1u);
  EXPECT_EQ(target.paths[0], path);

  RevokeDragDrop(reinterpret_cast<HWND>(host));
  windows.Destroy(host);
  ole.OleUninitialize();
}

TEST(Win32DragDropTest, GlobalMemoryBlocksRoundTrip)
{
  platform::DragDropService& ole = platform::DragDrop();
  platform::GlobalHandle block = ole.GlobalAlloc(platform::kGmemMoveable | platform::kGmemZeroInit, 24);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(ole.GlobalSize(block), 24u);
  auto* bytes = static_cast<unsigned char*>(ole.GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[23], 0);
  EXPECT_TRUE(ole.GlobalUnlock(block));
  EXPECT_EQ(ole.GlobalFree(block), nullptr);

  void* task = ole.TaskMemAlloc(16);
  EXPECT_NE(task, nullptr);
  ole.TaskMemFree(task);
}

} // namespace
