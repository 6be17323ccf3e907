// SPDX-License-Identifier: GPL-3.0-or-later
// Path operations: lookup, listing, make folder, remove, rename and move, times.
#include <cerrno>
#include <chrono>
#include <cstring>

#include "exfat/layout.h"
#include "exfat/le_fields.h"
#include "exfat/name_text.h"
#include "exfat/volume.h"

namespace exfat {
namespace {

// Splits an absolute path into UTF-16 names. Empty parts are dropped, so "/a//b/" gives a and b,
// and "/" gives an empty list, which callers take as the root.
Result SplitPath(std::string_view path, std::vector<std::u16string>* parts) {
  parts->clear();
  if (path.empty() || path[0] != '/') return Result(EINVAL, "A path must start with /");
  size_t i = 1;
  // i may equal the size, as with "/" alone; substr allows that position and returns an empty
  // part.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty()) {
      std::u16string name;
      if (!Utf8ToUtf16(part, &name)) return Result(EILSEQ, "A name that is not valid UTF-8");
      if (name == u"." || name == u"..") return Result(EINVAL, "The names . and .. are reserved");
      parts->push_back(std::move(name));
    }
    i = j + 1;
  }
  return Result();
}

// Vets a name about to be stored. Lookups skip this, so files already on the volume under a name
// refused here can still be reached.
Result CheckName(const std::u16string& name) {
  const char* problem = NameProblem(name);
  if (problem == nullptr) return Result();
  if (name == u"." || name == u"..") return Result(EINVAL, problem);
  return Result(EILSEQ, problem);
}

// A change that would free clusters it cannot follow is refused: they may be another file's.
Result Unfollowable(const Result& walk) {
  // Other codes, success included, pass through unchanged, so callers can wrap the result without
  // looking at it first.
  if (walk.code() != EIO) return walk;
  return Result(EUCLEAN, walk.words() + "; the clusters are not freed, nothing was changed");
}

}  // namespace

// Whole seconds and the remaining nanoseconds are split before encoding: 1500000000 ns becomes 1 s
// and 500000000 ns.
StoredTime NowStamp() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return EncodeTime(Moment{ns / 1000000000, static_cast<uint32_t>(ns % 1000000000)});
}

// Walks down from the root one name at a time, each found node being the folder searched next. The
// caller's node is set on success alone.
Result Volume::Lookup(std::string_view path, Node* node) {
  std::vector<std::u16string> parts;
  EXFAT_TRY(SplitPath(path, &parts));
  Node current;
  // The root has no entry set of its own, so its node is made up from the geometry.
  current.isRoot = true;
  current.record.attributes = kAttrDirectory;
  current.record.firstCluster = g_.rootCluster;
  for (const std::u16string& part : parts) {
    Folder* folder;
    Result r = FolderNode(current, &folder);
    // Reached when a part before the last is a file, as in "/a.txt/b".
    if (r.code() == ENOTDIR) return Result(ENOTDIR, "A parent in the path is a file");
    EXFAT_TRY(r);
    bool found;
    EXFAT_TRY(FindChild(folder, part, &current, &found));
    if (!found) return Result(ENOENT, "No such file or folder");
  }
  *node = std::move(current);
  return Result();
}

// Turns an id back into a node. Ids below 2^32 are a folder's first cluster and are found just
// among the folders in folders_. Larger ones hold the parent folder's cluster in the high half and
// the set's entry index in the low half: 0x0000000500000012 is entry 18 of the folder at cluster
// 5.
Result Volume::NodeById(uint64_t id, Node* node) {
  if (id == g_.rootCluster) return Lookup("/", node);
  if (id < (uint64_t{1} << 32)) {  // a folder, by its first cluster
    auto it = folders_.find(static_cast<uint32_t>(id));
    if (it == folders_.end() || it->second.isRoot) return Result(ENOENT, "No such file or folder");
    Node n;
    n.record = it->second.record;
    n.place = it->second.place;
    n.entryCount = it->second.entryCount;
    *node = std::move(n);
    return Result();
  }
  Folder* folder;
  EXFAT_TRY(FolderOf(static_cast<uint32_t>(id >> 32), &folder));
  uint32_t index = static_cast<uint32_t>(id);
  // The first entry is read alone because it tells how many follow; the count byte limits a set to
  // 256 entries.
  uint8_t first[kEntrySize];
  Result r = ReadEntries(*folder, index, 1, first);
  // A file id names a position, so it goes stale once its set is deleted or moved; a slot that no
  // longer starts a set gives ENOENT.
  if (!r.ok() || first[0] != kTypeFile) return Result(ENOENT, "No such file or folder");
  uint32_t count = 1 + first[kFileSecondaryCount];
  std::vector<uint8_t> set(size_t{count} * kEntrySize);
  EXFAT_TRY(ReadEntries(*folder, index, count, set.data()));
  Node n;
  EXFAT_TRY(DecodeSet(set.data(), count, upcase_, &n.record));
  n.place = Place{folder->record.firstCluster, index};
  n.entryCount = count;
  Remember(n);
  *node = std::move(n);
  return Result();
}

Result Volume::List(const Node& folderNode, std::vector<Node>* children) {
  Folder* folder;
  EXFAT_TRY(FolderNode(folderNode, &folder));
  children->clear();
  Result r = Scan(folder, children, 0, nullptr, nullptr);
  // Done before the scan's result is looked at, so children listed ahead of a failure are
  // remembered too.
  for (const Node& c : *children) Remember(c);
  return r;
}

// Finds the folder that holds, or will hold, the last name of a path: "/a/b/c" gives the folder
// /a/b and the name c. The last name need not exist, but it must be fit to store.
Result Volume::SplitParent(std::string_view path, Folder** parent, std::u16string* name) {
  std::vector<std::u16string> parts;
  EXFAT_TRY(SplitPath(path, &parts));
  if (parts.empty()) return Result(EINVAL, "The root folder cannot be changed");
  EXFAT_TRY(CheckName(parts.back()));
  std::string parentPath;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    parentPath += '/';
    parentPath += Utf16ToUtf8(parts[i]);
  }
  Node p;
  Result found = Lookup(parentPath.empty() ? "/" : parentPath, &p);
  // Changed to ENOTDIR so that callers can tell a missing parent from a missing file.
  if (found.code() == ENOENT) return Result(ENOTDIR, "The parent folder does not exist");
  EXFAT_TRY(found);
  Result r = FolderNode(p, parent);
  if (r.code() == ENOTDIR) return Result(ENOTDIR, "A parent in the path is a file");
  EXFAT_TRY(r);
  *name = parts.back();
  return Result();
}

Result Volume::MakeFolder(std::string_view path) {
  Folder* parent;
  std::u16string name;
  EXFAT_TRY(SplitParent(path, &parent, &name));
  Node existing;
  bool found;
  EXFAT_TRY(FindChild(parent, name, &existing, &found));
  if (found) return Result(EEXIST, "A file or folder of that name exists");
  EXFAT_TRY(Writable());
  EXFAT_TRY(Point());
  Record r;
  r.name = name;
  r.attributes = kAttrDirectory;
  r.created = r.modified = r.accessed = NowStamp();
  std::vector<Extent> extents;
  // The folder starts with one cluster, since even an empty one needs room for its end mark.
  EXFAT_TRY(Extend(&r, &extents, 1));
  uint32_t cpb = g_.bytesPerCluster();
  // Zeroed before any set names it: a zero entry type ends a folder's listing, while leftover
  // bytes could be read as entries.
  std::vector<uint8_t> zeros(cpb, 0);
  uint64_t sector = g_.ClusterSector(r.firstCluster);
  cache_.Forget(sector, g_.sectorsPerCluster());
  if (device_.Write(sector, g_.sectorsPerCluster(), zeros.data()) != 0) {
    return WriteFailed("A new folder's cluster could not be written");
  }
  r.dataLength = r.validLength = cpb;
  EXFAT_TRY(Point());  // the cluster is claimed before the set names it
  Node node;
  node.record = r;
  // Fetched again by cluster, so that the pointer is current after the steps since SplitParent.
  EXFAT_TRY(FolderOf(parent->record.firstCluster, &parent));
  EXFAT_TRY(AddSet(parent, r, &node.place, &node.entryCount));
  EXFAT_TRY(Finish());
  Remember(node);
  // The extents and size are known already, so they are filled in here instead of being worked out
  // at the first use.
  folders_[r.firstCluster].extents = extents;
  folders_[r.firstCluster].bytes = cpb;
  return Result();
}

// Checks everything that can refuse the removal first, then deletes the set, and frees the
// clusters last. A stop between the last two steps loses space but leaves no set naming free
// clusters.
Result Volume::Remove(std::string_view path) {
  Node node;
  EXFAT_TRY(Lookup(path, &node));
  if (node.isRoot) return Result(EINVAL, "The root folder cannot be removed");
  EXFAT_TRY(Writable());
  EXFAT_TRY(Point());
  Folder* parent;
  EXFAT_TRY(FolderOf(node.place.folder, &parent));
  if (node.record.isFolder()) {
    Folder* folder;
    EXFAT_TRY(FolderNode(node, &folder));
    std::vector<Node> children;
    EXFAT_TRY(Scan(folder, &children, 0, nullptr, nullptr));
    if (!children.empty()) return Result(ENOTEMPTY, "Folder not empty");
  }
  OpenFile* open = OpenAt(node.place);
  std::vector<Extent> extents;
  // A rename's marked source shares its clusters with the target: it loses its name only.
  const bool nameOnly = node.record.streamFlags & kStreamRenameSource;
  // An open file needs no walk here, as its state already holds the clusters.
  if (open == nullptr && !nameOnly) {
    // The clusters are followed before anything changes: a chain that cannot be followed is
    // not freed (it may run through clusters of other files).
    Result followed = StreamExtents(node.record, &extents);
    if (!followed.ok()) return Unfollowable(followed);
  }
  EXFAT_TRY(FolderOf(node.place.folder, &parent));
  EXFAT_TRY(DeleteSet(*parent, node.place.index, node.entryCount));
  if (open) {
    // OpenAt no longer finds the state, so a new file that takes over this place does not share
    // it.
    open->detached = true;  // its last close frees the clusters
    return Finish();
  }
  EXFAT_TRY(Finish());  // the set is gone before its clusters are free
  // The cluster may soon belong to something else, and a leftover entry would describe a folder
  // that is gone.
  if (node.record.isFolder()) folders_.erase(node.record.firstCluster);
  // For a marked rename source the list is still empty, so its shared clusters stay in use.
  EXFAT_TRY(FreeExtents(extents));
  return Finish();
}

// Moves a node by writing its stream into a set under the new name and deleting the old set. The
// refusals come first. A rename that fits its own set is one rewrite; the other two ways briefly
// have two sets for one stream, which is why the source is marked.
Result Volume::Rename(std::string_view from, std::string_view to, bool replace) {
  Node source;
  EXFAT_TRY(Lookup(from, &source));
  if (source.isRoot) return Result(EINVAL, "The root folder cannot be renamed");
  Folder* target;
  std::u16string name;
  EXFAT_TRY(SplitParent(to, &target, &name));
  uint32_t targetCluster = target->record.firstCluster;
  if (source.record.isFolder()) {  // not into itself or below itself
    // Climbs from the target folder towards the root, looking for the source. Moving /a to /a/b/c
    // starts at /a/b, climbs to /a, meets the source's cluster and is refused.
    for (const Folder* f = target; f != nullptr;) {
      if (f->record.firstCluster == source.record.firstCluster) {
        return Result(EINVAL, "A folder cannot move into itself");
      }
      if (f->isRoot) break;
      auto it = folders_.find(f->place.folder);
      f = it == folders_.end() ? nullptr : &it->second;
    }
  }
  Node existing;
  bool found;
  EXFAT_TRY(FindChild(target, name, &existing, &found));
  if (found && existing.place == source.place) found = false;  // a new spelling of its own name
  if (found && !replace) return Result(EEXIST, "A file or folder of that name exists");
  std::vector<Extent> replacedExtents;
  if (found) {
    if (source.record.isFolder() != existing.record.isFolder()) {
      return existing.record.isFolder() ? Result(EISDIR, "A file cannot replace a folder")
                                        : Result(ENOTDIR, "A folder cannot replace a file");
    }
    if (existing.record.isFolder()) {
      Folder* f;
      EXFAT_TRY(FolderNode(existing, &f));
      std::vector<Node> children;
      EXFAT_TRY(Scan(f, &children, 0, nullptr, nullptr));
      if (!children.empty()) return Result(ENOTEMPTY, "Folder not empty");
    }
    // An open file keeps its clusters until its last close, so they are not collected for freeing
    // here.
    if (OpenAt(existing.place) == nullptr) {
      Result followed = StreamExtents(existing.record, &replacedExtents);
      if (!followed.ok()) return Unfollowable(followed);
    }
  }
  EXFAT_TRY(Writable());
  EXFAT_TRY(Point());
  Record moved = source.record;
  moved.name = name;
  // The mark belongs to the old set alone; on both sets it would not tell which one to drop.
  moved.streamFlags &= static_cast<uint8_t>(~kStreamRenameSource);
  // A set needs a file entry, a stream entry and a name entry for each 15 characters, so a
  // 20-character name takes 4, and the extra entries carried along are added to that.
  uint32_t newCount =
      SetEntriesFor(name.size()) + static_cast<uint32_t>(moved.extraEntries.size() / kEntrySize);
  OpenFile* sourceOpen = OpenAt(source.place);
  Node result;
  result.record = moved;
  // With room in the old set there is no moment with two sets for the stream, so no mark is
  // needed.
  bool inPlace = !found && source.place.folder == targetCluster && newCount <= source.entryCount;
  if (!inPlace) {
    // The source is marked before another set takes its stream (see RepairInterruptedRenames).
    Node marked = source;
    marked.record.streamFlags |= kStreamRenameSource;
    EXFAT_TRY(RewriteSet(&marked));
    EXFAT_TRY(Point());
    source.place = marked.place;  // a set across two sectors moved on the way
    source.entryCount = marked.entryCount;
  }
  if (found) {
    // The replaced node's set takes the source's contents in one write; the source's set goes
    // next, and the replaced clusters are freed last.
    OpenFile* replacedOpen = OpenAt(existing.place);
    // Detached before its set is overwritten: from then on the place stands for the moved file,
    // and a flush of the old state would undo the rename.
    if (replacedOpen) replacedOpen->detached = true;
    result.place = existing.place;
    result.entryCount = existing.entryCount;
    if (newCount > existing.entryCount) return Result(EIO, "An entry set grew in place");
    EXFAT_TRY(RewriteSet(&result));
    EXFAT_TRY(Finish());
    Folder* sourceFolder;
    EXFAT_TRY(FolderOf(source.place.folder, &sourceFolder));
    EXFAT_TRY(DeleteSet(*sourceFolder, source.place.index, source.entryCount));
    EXFAT_TRY(Finish());
    // The replaced folder's cluster is about to be freed, so its cached entry must not answer for
    // a later owner.
    if (existing.record.isFolder()) folders_.erase(existing.record.firstCluster);
    EXFAT_TRY(FreeExtents(replacedExtents));
  } else if (inPlace) {
    result.place = source.place;  // the same folder, and the new name fits the old set
    result.entryCount = source.entryCount;
    EXFAT_TRY(RewriteSet(&result));
  } else {
    // A new set first, then the old one goes: a kill between leaves both names, never neither.
    EXFAT_TRY(FolderOf(targetCluster, &target));
    EXFAT_TRY(AddSet(target, moved, &result.place, &result.entryCount));
    EXFAT_TRY(Finish());
    Folder* sourceFolder;
    EXFAT_TRY(FolderOf(source.place.folder, &sourceFolder));
    EXFAT_TRY(DeleteSet(*sourceFolder, source.place.index, source.entryCount));
  }
  // Open handles follow the file to its new set. Just the place, entry count and name are changed,
  // because the state may hold lengths and clusters newer than the set's, still to be flushed.
  if (sourceOpen) {
    sourceOpen->node.place = result.place;
    sourceOpen->node.entryCount = result.entryCount;
    sourceOpen->node.record.name = name;
  }
  Remember(result);
  return Finish();
}

// Walks the whole tree and remembers the first set seen for each first cluster. When a second set
// has the same stream and one of the two is marked, the marked one is deleted: with /old marked
// and /new both at cluster 9, /old goes and removed gets the pair /old, /new, whichever came
// first.
Result Volume::RepairInterruptedRenames(std::vector<std::pair<std::string, std::string>>* removed) {
  removed->clear();
  if (readOnly_) return Result();
  struct Seen {
    Node node;
    std::string path;
  };
  std::unordered_map<uint32_t, Seen> byStream;
  std::vector<std::pair<uint32_t, std::string>> pending = {{g_.rootCluster, ""}};
  auto sameStream = [](const Record& a, const Record& b) {
    return a.firstCluster == b.firstCluster && a.isFolder() == b.isFolder();
  };
  bool changed = false;
  std::vector<Node> marks;  // marked sets, cleared unless they turn out to share their stream
  while (!pending.empty()) {
    auto [cluster, path] = pending.back();
    pending.pop_back();
    Folder* folder;
    if (!FolderOf(cluster, &folder).ok()) continue;  // damage is reported where it is met
    std::vector<Node> children;
    if (!Scan(folder, &children, 0, nullptr, nullptr).ok()) continue;
    std::vector<uint32_t> orphans = orphans_;
    for (uint32_t index : orphans) {
      uint8_t entry[kEntrySize];
      EXFAT_TRY(ReadEntries(*folder, index, 1, entry));
      // Clearing the in-use bit frees the slot without making it an end mark: 0xC1 becomes 0x41,
      // while 0 would cut off the entries after it.
      entry[0] &= static_cast<uint8_t>(~kEntryInUse);
      EXFAT_TRY(WriteEntries(*folder, index, entry, 1));
      changed = true;
    }
    for (Node& c : children) {
      std::string childPath = path + "/" + Utf16ToUtf8(c.record.name);
      // Empty files all have cluster 0, so equal clusters would prove nothing about them.
      if (c.record.firstCluster == 0) continue;
      auto it = byStream.find(c.record.firstCluster);
      if (it == byStream.end()) {
        // A folder is queued the first time its cluster is met, so a second set for it does not
        // cause a second visit, and the walk cannot circle.
        if (c.record.isFolder()) {
          Remember(c);
          pending.push_back({c.record.firstCluster, childPath});
        }
        if (c.record.streamFlags & kStreamRenameSource) marks.push_back(c);
        byStream.emplace(c.record.firstCluster, Seen{c, childPath});
        continue;
      }
      Seen& other = it->second;
      bool thisMarked = c.record.streamFlags & kStreamRenameSource;
      bool otherMarked = other.node.record.streamFlags & kStreamRenameSource;
      // With both or neither marked there is no telling which name should go, so both stay.
      if (!sameStream(c.record, other.node.record) || thisMarked == otherMarked) continue;
      const Node& leaving = thisMarked ? c : other.node;
      Folder* home;
      EXFAT_TRY(FolderOf(leaving.place.folder, &home));
      EXFAT_TRY(DeleteSet(*home, leaving.place.index, leaving.entryCount));
      removed->emplace_back(thisMarked ? childPath : other.path,
                            thisMarked ? other.path : childPath);
      // The deleted set must leave the list, or the last loop would write it back.
      for (auto m = marks.begin(); m != marks.end(); ++m) {
        if (m->place == leaving.place) {
          marks.erase(m);
          break;
        }
      }
      if (!thisMarked) {  // the kept set takes the place (its folder was queued already)
        other = Seen{c, childPath};
        Remember(c);
      }
      changed = true;
    }
  }
  // A mark with no partner means the rename stopped before its second set was written; the node
  // keeps its old name and loses the mark.
  for (Node& m : marks) {
    m.record.streamFlags &= static_cast<uint8_t>(~kStreamRenameSource);
    EXFAT_TRY(RewriteSet(&m));
    changed = true;
  }
  return changed ? Commit() : Result();
}

Result Volume::FolderRoom(std::string_view path, uint64_t* freeEntries,
                          uint32_t* entriesPerCluster) {
  Node node;
  EXFAT_TRY(Lookup(path, &node));
  Folder* folder;
  EXFAT_TRY(FolderNode(node, &folder));
  // Run without a list of children, just for the count of free entries that the scan leaves in
  // scanFree_.
  EXFAT_TRY(Scan(folder, nullptr, 0, nullptr, nullptr));
  *freeEntries = scanFree_;
  *entriesPerCluster = g_.bytesPerCluster() / kEntrySize;
  return Result();
}

Result Volume::SetModifyTime(std::string_view path, const Moment& moment) {
  Node node;
  EXFAT_TRY(Lookup(path, &node));
  if (node.isRoot) return Result(EINVAL, "The root folder has no times");
  EXFAT_TRY(Writable());
  EXFAT_TRY(Point());
  OpenFile* open = OpenAt(node.place);
  // The open state may be ahead of the set, so its record is the one written; the older one from
  // Lookup would put back outdated lengths.
  if (open) node.record = open->node.record;
  node.record.modified = EncodeTime(moment);
  if (open) {
    open->node.record.modified = node.record.modified;
    // Keeps the next flush from replacing the given time with the current one; a later write sets
    // the flag again.
    open->touched = false;
  }
  EXFAT_TRY(RewriteSet(&node));
  return Finish();
}

}  // namespace exfat
