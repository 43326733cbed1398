#pragma once
// The COM shapes of an OLE file drag, laid out as the system's own (IUnknown
// first, the methods in the same order, the same parameter and structure
// layouts), so that the Windows backend hands the data object and the drop
// source to the system's DoDragDrop as they are, and a drop target reads the
// CF_HDROP block it expects. They are not deleted through these types, hence
// no virtual destructor. UI thread.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define OLE_CALL __stdcall
#else
#define OLE_CALL
#endif

namespace ole
{

using HResult = std::int32_t;

// Result codes (the Windows values).
constexpr HResult kSOk = 0;
constexpr HResult kSFalse = 1;
constexpr HResult kENotImpl = static_cast<HResult>(0x80004001u);
constexpr HResult kENoInterface = static_cast<HResult>(0x80004002u);
constexpr HResult kEPointer = static_cast<HResult>(0x80004003u);
constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000Eu);
constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);
constexpr HResult kDvEFormatEtc = static_cast<HResult>(0x80040064u);
constexpr HResult kRpcEChangedMode = static_cast<HResult>(0x80010106u);
constexpr HResult kDragDropSDrop = 0x00040100;
constexpr HResult kDragDropSCancel = 0x00040101;
constexpr HResult kDragDropSUseDefaultCursors = 0x00040102;

inline bool Succeeded(HResult result)
{
  return result >= 0;
}

// Clipboard format, aspect, medium, direction, effect and key-state values.
constexpr std::uint16_t kCfText = 1;
constexpr std::uint16_t kCfUnicodeText = 13;
constexpr std::uint16_t kCfHDrop = 15;
constexpr std::uint32_t kDvAspectContent = 1;
constexpr std::uint32_t kDvAspectIcon = 4;
constexpr std::uint32_t kTymedHGlobal = 1;
constexpr std::uint32_t kTymedFile = 2;
constexpr std::uint32_t kTymedIStream = 4;
constexpr std::uint32_t kDataDirGet = 1;
constexpr std::uint32_t kDataDirSet = 2;
constexpr std::uint32_t kDropEffectNone = 0;
constexpr std::uint32_t kDropEffectCopy = 1;
constexpr std::uint32_t kDropEffectMove = 2;
constexpr std::uint32_t kMkLButton = 0x0001;
constexpr std::uint32_t kMkRButton = 0x0002;

// GlobalAlloc flags.
constexpr std::uint32_t kGmemMoveable = 0x0002;
constexpr std::uint32_t kGmemZeroInit = 0x0040;

// Interface identifiers (GUID layout).
struct Guid
{
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
  friend bool operator==(const Guid&, const Guid&) = default;
};

constexpr Guid kIidIUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIidIDataObject{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIidIEnumFORMATETC{0x00000103, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIidIDropSource{0x00000121, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIidIDropTarget{0x00000122, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A movable global memory block (HGLOBAL).
struct GlobalMemoryTag;
using GlobalHandle = GlobalMemoryTag*;

// DVTARGETDEVICE: a variable-length record, `size` bytes in all.
struct TargetDevice
{
  std::uint32_t size;
  std::uint16_t driverNameOffset;
  std::uint16_t deviceNameOffset;
  std::uint16_t portNameOffset;
  std::uint16_t extDevModeOffset;
  std::uint8_t data[1];
};

// FORMATETC
struct FORMATETC
{
  std::uint16_t format;       // clipboard format
  TargetDevice* targetDevice; // null: device independent
  std::uint32_t aspect;       // DVASPECT_* bits
  std::int32_t index;         // -1: all of it
  std::uint32_t tymed;        // TYMED_* bits
};

class IUnknown;

// STGMEDIUM (only the global-memory member is used here; the others share its slot).
struct STGMEDIUM
{
  std::uint32_t tymed;
  union
  {
    GlobalHandle hGlobal;
    char16_t* fileName;
    IUnknown* stream;
    void* handle;
  };
  IUnknown* releaseInterface; // null: the receiver frees the medium
};

// DROPFILES: the header of a CF_HDROP block; the file list follows at `filesOffset`.
struct DROPFILES
{
  std::uint32_t filesOffset;
  std::int32_t x;
  std::int32_t y;
  std::int32_t nonClient;
  std::int32_t wide;
};

class IUnknown
{
public:
  virtual HResult OLE_CALL QueryInterface(const Guid& iid, void** object) = 0;
  virtual std::uint32_t OLE_CALL AddRef() = 0;
  virtual std::uint32_t OLE_CALL Release() = 0;

protected:
  ~IUnknown() = default;
};

class IEnumFORMATETC : public IUnknown
{
public:
  virtual HResult OLE_CALL Next(std::uint32_t count, FORMATETC* formats, std::uint32_t* fetched) = 0;
  virtual HResult OLE_CALL Skip(std::uint32_t count) = 0;
  virtual HResult OLE_CALL Reset() = 0;
  virtual HResult OLE_CALL Clone(IEnumFORMATETC** out) = 0;

protected:
  ~IEnumFORMATETC() = default;
};

class IDataObject : public IUnknown
{
public:
  virtual HResult OLE_CALL GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HResult OLE_CALL GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HResult OLE_CALL QueryGetData(FORMATETC* format) = 0;
  virtual HResult OLE_CALL GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HResult OLE_CALL SetData(FORMATETC* format, STGMEDIUM* medium, std::int32_t release) = 0;
  virtual HResult OLE_CALL EnumFormatEtc(std::uint32_t direction, IEnumFORMATETC** out) = 0;
  // The advise sink and its enumerator are never used here: opaque.
  virtual HResult OLE_CALL DAdvise(FORMATETC* format, std::uint32_t flags, IUnknown* sink,
                                   std::uint32_t* connection) = 0;
  virtual HResult OLE_CALL DUnadvise(std::uint32_t connection) = 0;
  virtual HResult OLE_CALL EnumDAdvise(IUnknown** out) = 0;

protected:
  ~IDataObject() = default;
};

class IDropSource : public IUnknown
{
public:
  virtual HResult OLE_CALL QueryContinueDrag(std::int32_t escapePressed, std::uint32_t keyState) = 0;
  virtual HResult OLE_CALL GiveFeedback(std::uint32_t effect) = 0;

protected:
  ~IDropSource() = default;
};

// Global and task memory as the receiver of a medium frees it: the
// system's GlobalAlloc family and CoTaskMemAlloc on Windows.
class GlobalMemory
{
public:
  // Alloc and Lock give null on failure; Free gives null on success.
  virtual GlobalHandle GlobalAlloc(std::uint32_t flags, std::size_t bytes) = 0;
  virtual void* GlobalLock(GlobalHandle block) = 0;
  virtual bool GlobalUnlock(GlobalHandle block) = 0;
  virtual std::size_t GlobalSize(GlobalHandle block) = 0;
  virtual GlobalHandle GlobalFree(GlobalHandle block) = 0;
  virtual void* TaskMemAlloc(std::size_t bytes) = 0;
  virtual void TaskMemFree(void* memory) = 0;

protected:
  ~GlobalMemory() = default;
};

} // namespace ole
