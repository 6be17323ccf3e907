// ListFolder and the detailed listing: one walk over a folder with the engine's iterator.
#include "container/folder_listing.h"

#include <functional>

#include "container/file_transfer.h"
#include "fat/le_bytes.h"
#include "fat/path_ops.h"

namespace {

// Calls `visit` with each entry's name and short entry, in the engine's order. The short entry
// is the one the iterator stands on before FatDirNext moves on, so its size is the size an open
// by path would report. false when `folderPath` is not a folder.
bool WalkFolder(const std::string& folderPath,
                const std::function<void(const std::string&, const uint8_t*)>& visit) {
  FatError error = 0;
  FatDirIterator iterator;
  if (FatDirOpen(error, &iterator, folderPath.c_str()) == nullptr) return false;
  char name[kFatNameSize];
  for (;;) {
    uint8_t raw[32];
    std::copy(iterator.entry.raw, iterator.entry.raw + 32, raw);
    if (FatDirNext(error, &iterator, name) != 1) break;
    visit(name, raw);
  }
  FatDirClose(error, &iterator);
  return true;
}

bool IsFolderEntry(const uint8_t* raw) { return (raw[kEntryAttributes] & kAttrFolder) != 0; }

}  // namespace

int ListFolder(Container& container, const std::string& folderPath, FolderSet& folders,
               FileMap& files, bool withSizes) {
  (void)container;
  folders.clear();
  files.clear();
  bool listed = WalkFolder(folderPath, [&](const std::string& name, const uint8_t* raw) {
    if (IsFolderEntry(raw))
      folders.insert(name);
    else
      files[name] = withSizes ? Load32(raw + kEntrySize) : 0;
  });
  return listed ? 1 : 0;
}

int ListFolderEntries(Container& container, const std::string& folderPath,
                      std::vector<FolderEntryInfo>& entries) {
  (void)container;
  entries.clear();
  bool listed = WalkFolder(folderPath, [&](const std::string& name, const uint8_t* raw) {
    bool folder = IsFolderEntry(raw);
    entries.push_back({name, folder, folder ? 0 : Load32(raw + kEntrySize),
                       Load16(raw + kEntryWriteDate), Load16(raw + kEntryWriteTime)});
  });
  return listed ? 1 : 0;
}

bool IsContainerFolder(Container& container, const std::string& path) {
  std::string folder = path.empty() || path.back() != '/' ? path + "/" : path;
  FolderSet folders;
  FileMap files;
  return ListFolder(container, folder, folders, files, false) == 1;
}
