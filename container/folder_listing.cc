// SPDX-License-Identifier: GPL-3.0-or-later
// ListFolder, the detailed listing and the walk by cluster: one pass over a folder with the
// engine's entry walk, followed by a check that the walk ended where the folder ends.
#include "container/folder_listing.h"

#include <wx/intl.h>

#include <cstring>

#include "container/file_transfer.h"
#include "container/text_conversion.h"
#include "fat/allocation_table.h"
#include "fat/le_bytes.h"
#include "fat/path_ops.h"

namespace {

wxString FolderFailure(const wxString& format, const std::string& path,
                       FatError error = kFatIoError) {
  return wxString::Format(format, static_cast<int>(error), wxString::FromUTF8(FatErrorText(error)),
                          ShownName(path));
}

// The engine's walk stops silently at a failed read or a broken chain, as it does at the end of
// a folder. From the last entry it returned, the rest of the folder is read slot by slot: it must
// reach the end mark or the end of the chain without a failed read and without another live
// entry.
// The table holds an end mark for `cluster` and its sector could be read: FatGet reads an
// unreadable table sector as an end mark too.
bool ChainEndsAt(FatPartition* p, uint32_t cluster) {
  if (FatGet(p, cluster) != EndOfChain) return false;
  const uint64_t offset = p->fatType == kFat12   ? uint64_t{cluster} * 3 / 2
                          : p->fatType == kFat16 ? uint64_t{cluster} * 2
                                                 : uint64_t{cluster} * 4;
  uint8_t bytes[2];
  const uint32_t sector = p->fatStart + static_cast<uint32_t>(offset / kSectorSize);
  const uint32_t at = static_cast<uint32_t>(offset % kSectorSize);
  if (!CacheRead(p->cache, bytes, sector, at, 1)) return false;
  // A FAT12 entry may continue in the next sector.
  return p->fatType != kFat12 || at + 1 < kSectorSize ||
         CacheRead(p->cache, bytes, sector + 1, 0, 1);
}

bool WalkReachedEnd(FatPartition* p, DirPos pos) {
  uint32_t hops = 0;
  uint8_t slot[32];
  for (;;) {
    DirPos before = pos;
    if (!AdvanceDirPos(p, &pos, &hops, false)) {
      if (before.cluster == 0) return true;  // the fixed root area ended
      if (hops > p->clusterCount) return false;
      return ChainEndsAt(p, before.cluster);
    }
    if (!CacheRead(p->cache, slot, SlotSector(p, pos), static_cast<uint32_t>(pos.slot) * 32, 32))
      return false;
    if (slot[0] == 0x00) return true;
    if (slot[kEntryAttributes] == kAttrLongName || (slot[kEntryAttributes] & kAttrVolumeLabel))
      continue;
    if (slot[0] == 0xE5 || (slot[0] <= 0x20 && slot[0] != 0x05)) continue;
    return false;  // a live entry the walk did not return
  }
}

// Finds the folder `path` names. false when it names nothing or a file.
bool FindFolder(const std::string& path, uint32_t* cluster) {
  FatError error = 0;
  FatDirIterator iterator;
  if (FatDirOpen(error, &iterator, path.c_str()) == nullptr) return false;
  *cluster = iterator.dirCluster;
  FatDirClose(error, &iterator);
  return true;
}

// The children of the folder at `folderPath`, as ListFolder and ListFolderEntries report them.
FolderRead ReadFolderByPath(Container& container, const std::string& folderPath,
                            std::vector<FolderChild>& children) {
  children.clear();
  uint32_t cluster = 0;
  if (container.partition == nullptr || !FindFolder(folderPath, &cluster))
    return FolderRead::kMissing;
  return ReadFolderAt(container, cluster, folderPath, children);
}

}  // namespace

FatDirEntry FolderChild::Entry() const {
  FatDirEntry entry{};
  std::memcpy(entry.raw, raw, 32);
  entry.setStart = setStart;
  entry.shortPos = shortPos;
  return entry;
}

FolderRead ReadFolderAt(Container& container, uint32_t cluster, const std::string& shownPath,
                        std::vector<FolderChild>& children) {
  children.clear();
  FatPartition* p = container.partition;
  if (p == nullptr) return FolderRead::kMissing;
  const uint32_t start = cluster == 0 ? p->rootCluster : cluster;
  if (start != 0 && !IsDataCluster(p, start)) {
    container.errorText = FolderFailure(_("Unable to read folder: %d, %s, %s."), shownPath);
    return FolderRead::kFailed;
  }
  FatDirEntry entry;
  DirPos last{start, 0, -1};
  for (bool more = DirFirstEntry(p, &entry, cluster); more; more = DirNextEntry(p, &entry)) {
    FolderChild child;
    child.name = entry.name;
    child.isFolder = (EntryAttributes(&entry) & kAttrFolder) != 0;
    child.isDot = IsDotOrRoot(&entry);
    child.size = child.isFolder ? 0 : EntrySize(&entry);
    child.cluster = EntryFirstCluster(&entry);
    std::memcpy(child.raw, entry.raw, 32);
    child.setStart = entry.setStart;
    child.shortPos = entry.shortPos;
    children.push_back(std::move(child));
    last = entry.shortPos;
  }
  if (!WalkReachedEnd(p, last)) {
    container.errorText = FolderFailure(_("Unable to read folder: %d, %s, %s."), shownPath);
    return FolderRead::kFailed;
  }
  return FolderRead::kListed;
}

FolderRead ListFolder(Container& container, const std::string& folderPath, FolderSet& folders,
                      FileMap& files, bool withSizes) {
  folders.clear();
  files.clear();
  std::vector<FolderChild> children;
  const FolderRead result = ReadFolderByPath(container, folderPath, children);
  for (const FolderChild& child : children) {
    if (child.isFolder)
      folders.insert(child.name);
    else
      files[child.name] = withSizes ? child.size : 0;
  }
  return result;
}

FolderRead ListFolderEntries(Container& container, const std::string& folderPath,
                             std::vector<FolderEntryInfo>& entries) {
  entries.clear();
  std::vector<FolderChild> children;
  const FolderRead result = ReadFolderByPath(container, folderPath, children);
  for (const FolderChild& child : children) {
    entries.push_back({child.name, child.isFolder, child.size, Load16(child.raw + kEntryWriteDate),
                       Load16(child.raw + kEntryWriteTime)});
  }
  return result;
}

bool IsContainerFolder(Container& container, const std::string& path) {
  uint32_t cluster = 0;
  return container.partition != nullptr && FindFolder(path, &cluster);
}

FolderVisits::FolderVisits(Container& container) : container_(container) {}

uint32_t FolderVisits::Identity(uint32_t cluster) const {
  const FatPartition* p = container_.partition;
  return cluster == 0 && p != nullptr ? p->rootCluster : cluster;
}

bool FolderVisits::EnterPath(const std::string& folderPath, uint32_t* cluster) {
  std::string prefix = "/";
  uint32_t found = 0;
  auto missing = [&] {
    container_.errorText =
        FolderFailure(_("Unable to read folder: %d, %s, %s."), folderPath, kFatNotFound);
    return false;
  };
  if (container_.partition == nullptr || !FindFolder(prefix, &found)) return missing();
  entered_.insert(Identity(found));
  for (const std::string& name : SplitContainerPath(folderPath)) {
    prefix += name + "/";
    if (!FindFolder(prefix, &found)) return missing();
    if (name == "." || name == "..") continue;
    if (!entered_.insert(Identity(found)).second) {
      container_.errorText = FolderFailure(_("Folder loop in the container: %d, %s, %s."), prefix);
      return false;
    }
  }
  *cluster = found;
  return true;
}

bool FolderVisits::Enter(const FolderChild& child, const std::string& shownPath) {
  if (entered_.insert(Identity(child.cluster)).second) return true;
  container_.errorText = FolderFailure(_("Folder loop in the container: %d, %s, %s."), shownPath);
  return false;
}
