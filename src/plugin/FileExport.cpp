// Files out of the page: the chord file, Desktop files and exported files,
// each handed to the host by an OLE file drag. UI thread, inside the deferred
// call that delivers the page message; DoDragDrop blocks it until the drop.
// Nothing here shows a message: a failure simply ends the operation.

#include "plugin/LyranexusVST.h"

#include "export/DataObject.h"
#include "export/DropSource.h"
#include "export/OpenFileUtf8.h"
#include "export/SafeFileName.h"
#include "export/Utf16Text.h"
#include "export/WriteChordFile.h"
#include "platform/DragDropService.h"
#include "platform/FolderService.h"
#include "platform/InputService.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace
{
constexpr const char* kExportFolderName = "LyraNexus";
constexpr const char* kDefaultExportName = "LyraNexus.mid";
} // namespace

void LyranexusVST::DragChordFile(const uint8_t* payload, int32_t size)
{
  if (payload == nullptr || size < 1)
    return;
  const std::string path = WriteChordFile(payload, size < 32 ? size_t(size) : 32);
  if (!path.empty())
    StartFileDrag(path);
}

void LyranexusVST::DragDesktopFile(const uint8_t* payload, int32_t size)
{
  if (payload == nullptr || size < 1)
    return;
  // Only the last path element counts: the page can name a Desktop file, never
  // reach past the Desktop.
  const std::string text(reinterpret_cast<const char*>(payload), size_t(size));
  const size_t lastSeparator = text.find_last_of("\\/");
  const std::string name = lastSeparator == std::string::npos ? text : text.substr(lastSeparator + 1);
  if (NamesFolderOrDevice(name))
    return;

  std::string path = platform::Folders().DesktopFolder();
  if (path.empty())
    return;
  if (path.back() != platform::kPathSeparator)
    path += platform::kPathSeparator;
  StartFileDrag(path + name);
}

void LyranexusVST::ExportFileAndDrag(const uint8_t* payload, int32_t size)
{
  if (payload == nullptr || size < 3)
    return;
  const int32_t nameLength = int32_t(payload[0]) | (int32_t(payload[1]) << 8);
  if (nameLength + 2 >= size)
    return; // at least one content byte

  std::string name = SanitiseFileName(std::string(reinterpret_cast<const char*>(payload + 2), size_t(nameLength)));
  // The file system ends the name at a zero byte; so does the drop, which would
  // otherwise offer the rest as a second file.
  name.resize(std::min(name.find('\0'), name.size()));
  // Sanitising leaves no separator, but a name such as ".." or "CON" would still
  // write onto the folder, its parent or a device: those take the default name.
  if (nameLength == 0 || NamesFolderOrDevice(name))
    name = kDefaultExportName;

  const std::string temp = platform::Folders().TempFolder();
  if (temp.empty())
    return;
  const std::string folder = temp + kExportFolderName;
  platform::Folders().CreateFolder(folder); // an existing folder is fine
  const std::string path = folder + platform::kPathSeparator + name;

  // The drop offers the same UTF-16 text that names the file on disk.
  std::FILE* file = OpenFileUtf16(Utf8ToUtf16Lenient(path), u"wb");
  if (file == nullptr)
    return;
  std::fwrite(payload + 2 + nameLength, 1, size_t(size - 2 - nameLength), file);
  std::fclose(file);
  StartFileDrag(path);
}

std::string LyranexusVST::SanitiseFileName(const std::string& name)
{
  std::string out = name;
  for (char& c : out)
  {
    switch (c)
    {
    case '\\': case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '|':
      c = '-';
      break;
    default:
      break;
    }
  }
  return out;
}

void LyranexusVST::StartFileDrag(const std::string& pathUtf8)
{
  // The page asks at the start of its own drag gesture; once the button is up
  // the gesture is over and a system drag would start on its own.
  if (!editorOpen || pathUtf8.empty() || !platform::IsPrimaryButtonDown())
    return;

  platform::DragDropService& ole = platform::DragDrop();
  const platform::HResult initialised = ole.OleInitialize();
  auto* dataObject = new (std::nothrow) DragAndDropHelpers::DataObject(pathUtf8);
  auto* dropSource = new (std::nothrow) DragAndDropHelpers::DropSource();
  if (dataObject != nullptr && dropSource != nullptr)
  {
    uint32_t effect = platform::kDropEffectNone;
    ole.DoDragDrop(dataObject, dropSource, platform::kDropEffectCopy, &effect); // returns after the drop or the cancel
  }
  // The drop target may still hold the data object; it lives until its last release.
  if (dataObject != nullptr)
    dataObject->Release();
  if (dropSource != nullptr)
    dropSource->Release();
  if (initialised == platform::kSOk || initialised == platform::kSFalse)
    ole.OleUninitialize();
}
