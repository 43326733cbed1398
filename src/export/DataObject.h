#pragma once
// The data object of a file drag: offers one file path as a CF_HDROP block in
// global memory. Reference-counted; created with a count of 1 and deleted by
// its last Release (the drop target may hold it past the drag). UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "export/RefCounted.h"
#include "platform/DragDropService.h"

namespace DragAndDropHelpers
{

class DataObject final : public RefCounted<DataObject, platform::IDataObject, platform::kIidIDataObject>
{
public:
  explicit DataObject(std::string pathUtf8);

  platform::HResult PLATFORM_COM_CALL GetData(platform::FORMATETC* format, platform::STGMEDIUM* medium) override;
  platform::HResult PLATFORM_COM_CALL GetDataHere(platform::FORMATETC* format, platform::STGMEDIUM* medium) override;
  platform::HResult PLATFORM_COM_CALL QueryGetData(platform::FORMATETC* format) override;
  platform::HResult PLATFORM_COM_CALL GetCanonicalFormatEtc(platform::FORMATETC* in, platform::FORMATETC* out) override;
  platform::HResult PLATFORM_COM_CALL SetData(platform::FORMATETC* format, platform::STGMEDIUM* medium,
                                              std::int32_t release) override;
  platform::HResult PLATFORM_COM_CALL EnumFormatEtc(std::uint32_t direction, platform::IEnumFORMATETC** out) override;
  platform::HResult PLATFORM_COM_CALL DAdvise(platform::FORMATETC* format, std::uint32_t flags,
                                              platform::IUnknown* sink, std::uint32_t* connection) override;
  platform::HResult PLATFORM_COM_CALL DUnadvise(std::uint32_t connection) override;
  platform::HResult PLATFORM_COM_CALL EnumDAdvise(platform::IUnknown** out) override;

private:
  friend RefCounted;
  ~DataObject() = default;

  std::string path;
  platform::FORMATETC format;
};

// The CF_HDROP contents for one path: the DROPFILES header (file list at 20,
// wide text), the path in UTF-16 (malformed UTF-8 becomes U+FFFD) with its
// terminating zero, then four zero bytes ending the list. 24 + 2 * (c + 1) bytes.
std::vector<std::uint8_t> BuildDropFilesBlock(const std::string& pathUtf8);

} // namespace DragAndDropHelpers
