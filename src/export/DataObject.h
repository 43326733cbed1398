#pragma once
// The data object of a file drag: offers one file path as a CF_HDROP block in
// global memory. Reference-counted; created with a count of 1 and deleted by
// its last Release (the drop target may hold it past the drag). UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "export/OleShapes.h"
#include "export/RefCounted.h"

namespace DragAndDropHelpers
{

class DataObject final : public RefCounted<DataObject, ole::IDataObject, ole::kIidIDataObject>
{
public:
  // The blocks GetData hands out come from `memory`, which outlives the object.
  DataObject(std::string pathUtf8, ole::GlobalMemory& memory);

  ole::HResult OLE_CALL GetData(ole::FORMATETC* format, ole::STGMEDIUM* medium) override;
  ole::HResult OLE_CALL GetDataHere(ole::FORMATETC* format, ole::STGMEDIUM* medium) override;
  ole::HResult OLE_CALL QueryGetData(ole::FORMATETC* format) override;
  ole::HResult OLE_CALL GetCanonicalFormatEtc(ole::FORMATETC* in, ole::FORMATETC* out) override;
  ole::HResult OLE_CALL SetData(ole::FORMATETC* format, ole::STGMEDIUM* medium, std::int32_t release) override;
  ole::HResult OLE_CALL EnumFormatEtc(std::uint32_t direction, ole::IEnumFORMATETC** out) override;
  ole::HResult OLE_CALL DAdvise(ole::FORMATETC* format, std::uint32_t flags, ole::IUnknown* sink,
                                std::uint32_t* connection) override;
  ole::HResult OLE_CALL DUnadvise(std::uint32_t connection) override;
  ole::HResult OLE_CALL EnumDAdvise(ole::IUnknown** out) override;

private:
  friend RefCounted;
  ~DataObject() = default;

  ole::GlobalMemory& memory;
  std::string path;
  ole::FORMATETC format;
};

// The CF_HDROP contents for one path: the DROPFILES header (file list at 20,
// wide text), the path in UTF-16 (malformed UTF-8 becomes U+FFFD) with its
// terminating zero, then four zero bytes ending the list. 24 + 2 * (c + 1) bytes.
std::vector<std::uint8_t> BuildDropFilesBlock(const std::string& pathUtf8);

} // namespace DragAndDropHelpers
