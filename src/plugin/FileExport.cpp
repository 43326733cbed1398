// Files out of the page: the chord file, Desktop files and exported files,
// each handed to the host by a file drag. UI thread, inside the deferred call
// that delivers the page message. The drag may still run when the call
// returns (X11 drags go on from the host's loop): until it ends, the page's
// next file requests change nothing, so the offered file stays as it was.
// Nothing here shows a message: a failure simply ends the operation.

#include "plugin/LyranexusVST.h"

#include "core/SafeFileName.h"
#include "core/Utf16Text.h"
#include "export/OpenFileUtf8.h"
#include "export/WriteChordFile.h"
#include "platform/DragDropService.h"
#include "platform/FolderService.h"
#include "platform/InputService.h"
#include "webview/Navigation.h"

#include <algorithm>
#include <cstdio>

namespace
{
constexpr const char* kExportFolderName = "LyraNexus";
constexpr const char* kDefaultExportName = "LyraNexus.mid";
} // namespace

void LyranexusVST::DragChordFile(const uint8_t* payload, int32_t size)
{
  if (payload == nullptr || size < 1 || *fileDragRunning)
    return;
  const std::string path = WriteChordFile(payload, size < 32 ? size_t(size) : 32);
  if (path.empty())
    return;
  lastChordFile = path;
  StartFileDrag(path);
}

void LyranexusVST::DragDesktopFile(const uint8_t* payload, int32_t size)
{
  if (payload == nullptr || size < 1 || *fileDragRunning)
    return;
  // Only the last path element counts: the page can name a Desktop file, never
  // reach past the Desktop.
  const std::string name(FileNamePart(std::string_view(reinterpret_cast<const char*>(payload), size_t(size))));
  if (NamesFolderOrDevice(name))
    return;
  // The page names its own download; the file it means is the one that the
  // download of that name wrote this session, whatever name it was saved under.
  // Other Desktop files, the user's own among them, are never offered.
  const auto saved = std::find_if(savedDownloads.begin(), savedDownloads.end(),
                                  [&name](const Download& download) { return download.name == name; });
  if (saved == savedDownloads.end())
    return;
  StartFileDrag(saved->path);
}

void LyranexusVST::ExportFileAndDrag(const uint8_t* payload, int32_t size)
{
  if (payload == nullptr || size < 3 || *fileDragRunning)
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

  const std::string temp = platform::Folders().OwnTempFolder();
  if (temp.empty())
    return;
  const std::string folder = temp + kExportFolderName;
  platform::Folders().CreateFolder(folder); // an existing folder is fine (the plug-in's own)
  const std::string path = folder + platform::kPathSeparator + name;

  // The drop offers the same UTF-16 text that names the file on disk.
  const std::u16string widePath = Utf8ToUtf16Lenient(path);
  std::FILE* file = OpenFileUtf16(widePath, u"wb");
  if (file == nullptr)
    return;
  // A cut file (a full disk) is removed and not offered to the host.
  if (!WriteAndClose(file, payload + 2 + nameLength, size_t(size - 2 - nameLength)))
  {
    RemoveFileUtf16(widePath);
    return;
  }
  // One export at a time: no drag of the last one runs (see the start).
  if (!lastExport.empty() && lastExport != widePath)
    RemoveFileUtf16(lastExport);
  lastExport = widePath;
  StartFileDrag(path);
}

void LyranexusVST::RemoveExportedFiles()
{
  if (!lastExport.empty())
    RemoveFileUtf16(lastExport);
  if (!lastChordFile.empty())
    RemoveFileUtf8(lastChordFile);
  lastExport.clear();
  lastChordFile.clear();
}

std::string LyranexusVST::SanitiseFileName(const std::string& name)
{
  std::string out = name;
  for (char& c : out)
  {
    switch (c)
    {
    case '\\':
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '|': c = '-'; break;
    default: break;
    }
  }
  return out;
}

void LyranexusVST::StartFileDrag(const std::string& pathUtf8)
{
  // The page asks at the start of its own drag gesture; once the button is up
  // the gesture is over and a system drag would start on its own.
  if (!editorOpen || pathUtf8.empty() || !platform::Input().PrimaryButtonDown())
    return;

  // Set first: a modal drag has ended, and said so, by the time the call returns.
  *fileDragRunning = true;
  if (!platform::DragDrop().DragFile(pathUtf8, [running = fileDragRunning](platform::DragEnd) { *running = false; }))
    *fileDragRunning = false;
}
