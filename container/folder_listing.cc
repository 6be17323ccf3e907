// SPDX-License-Identifier: GPL-3.0-or-later
// ListFolder, the detailed listing and the walk by node: one listing of the folder through the
// file system, which tells a folder that ends early from one read whole.
#include "container/folder_listing.h"

#include <wx/intl.h>

#include "container/file_transfer.h"
#include "container/text_conversion.h"

namespace {

// `format` must hold two string places, filled in this order: the status's own words, then the
// path made showable.
wxString FolderFailure(Container& container, const wxString& format, const std::string& path,
                       const FsStatus& status) {
  static_cast<void>(container);
  return wxString::Format(format, wxString::FromUTF8(status.words()), ShownName(path));
}

// The engine returns no status for a folder loop, since each read along it may succeed; the two
// loop messages below borrow their reason from here.
FsStatus IoFailure() { return FsStatus(EIO, "invalid cluster or directory entry"); }

// The folder `path` names: true with its node; false when it names nothing or a file.
bool FindFolder(Container& container, const std::string& path, NodeId* node) {
  NodeInfo info;
  // Any Stat failure counts as "no folder", so callers cannot tell a missing name from a failed
  // read. `node` is left unwritten then.
  if (!container.fileSystem->Stat(path, &info).ok() || !info.isFolder) return false;
  *node = info.id;
  return true;
}

// The entries of the folder at `folderPath`, as ListFolder and ListFolderEntries report them:
// a subfolder's listing begins with "." and "..".
FolderRead ReadFolderByPath(Container& container, const std::string& folderPath,
                            std::vector<NodeInfo>& children) {
  children.clear();
  NodeInfo folder;
  // The null test must stay first, since the next operand dereferences the file system. errorText
  // stays as it was on this path.
  if (container.fileSystem == nullptr ||
      !container.fileSystem->Stat(folderPath, &folder).ok() || !folder.isFolder)
    return FolderRead::kMissing;
  // The root gets neither entry. "." carries the folder's own id, size and time, while ".." has
  // just a name and the folder flag: its id is not that of the parent and must not be used to walk
  // upwards.
  if (folder.id != container.fileSystem->Root()) {
    NodeInfo dot = folder;
    dot.name = ".";
    NodeInfo dotDot;
    dotDot.name = "..";
    dotDot.isFolder = true;
    children.push_back(dot);
    children.push_back(dotDot);
  }
  std::vector<NodeInfo> listed;
  const FsStatus status = container.fileSystem->ListNode(folder.id, &listed);
  // Appended before the status is looked at, so a listing that broke off part way still hands over
  // the entries it reached.
  children.insert(children.end(), listed.begin(), listed.end());
  if (!status.ok()) {
    container.errorText =
        FolderFailure(container, _("Unable to read folder: %s, %s."), folderPath, status);
    return FolderRead::kFailed;
  }
  return FolderRead::kListed;
}

}  // namespace

// Lists by node, without resolving a path: `shownPath` serves the error message alone, and no "."
// or ".." is added. It does not look for loops; a walk has to pass each child through
// FolderVisits::Enter before descending.
FolderRead ReadFolderAt(Container& container, NodeId folder, const std::string& shownPath,
                        std::vector<FolderChild>& children) {
  const EngineGuard hold(container.engineLock);
  children.clear();
  if (container.fileSystem == nullptr) return FolderRead::kMissing;
  std::vector<NodeInfo> listed;
  const FsStatus status = container.fileSystem->ListNode(folder, &listed);
  for (const NodeInfo& info : listed) children.push_back({info.name, info.isFolder, info.size, info.id, info.writeTime});
  if (!status.ok()) {
    container.errorText =
        FolderFailure(container, _("Unable to read folder: %s, %s."), shownPath, status);
    return FolderRead::kFailed;
  }
  return FolderRead::kListed;
}

FolderRead ListFolder(Container& container, const std::string& folderPath, FolderSet& folders,
                      FileMap& files, bool withSizes) {
  const EngineGuard hold(container.engineLock);
  folders.clear();
  files.clear();
  std::vector<NodeInfo> children;
  const FolderRead result = ReadFolderByPath(container, folderPath, children);
  // Runs whatever the result: after kFailed it passes on the partial listing, after kMissing there
  // is nothing to pass. Of two files with an equal name, the later one's size stays.
  for (const NodeInfo& child : children) {
    if (child.isFolder)
      folders.insert(child.name);
    else
      files[child.name] = withSizes ? child.size : 0;
  }
  return result;
}

// Unlike ListFolder, this keeps the order in which the engine gave the entries, and repeated names
// too.
FolderRead ListFolderEntries(Container& container, const std::string& folderPath,
                             std::vector<FolderEntryInfo>& entries) {
  const EngineGuard hold(container.engineLock);
  entries.clear();
  std::vector<NodeInfo> children;
  const FolderRead result = ReadFolderByPath(container, folderPath, children);
  for (const NodeInfo& child : children)
    entries.push_back({child.name, child.isFolder, child.size, child.writeTime});
  return result;
}

bool IsContainerFolder(Container& container, const std::string& path) {
  const EngineGuard hold(container.engineLock);
  NodeId node;
  return container.fileSystem != nullptr && FindFolder(container, path, &node);
}

FolderVisits::FolderVisits(Container& container) : container_(container) {}

// Resolves the path one prefix at a time and records each folder's node, so that a later Enter
// also refuses a child leading back to an ancestor of the start. For "/a/b" it looks up "/", "/a/"
// and "/a/b/". `folder` is set only on success. Nodes stay recorded, so entering the same path
// below the root twice on one object reports a loop.
bool FolderVisits::EnterPath(const std::string& folderPath, NodeId* folder) {
  const EngineGuard hold(container_.engineLock);
  std::string prefix = "/";
  NodeId found;
  auto missing = [&] {
    container_.errorText = FolderFailure(container_, _("Unable to read folder: %s, %s."),
                                         folderPath, FsStatus(ENOENT, "File/Directory not found"));
    return false;
  };
  if (container_.fileSystem == nullptr || !FindFolder(container_, prefix, &found)) return missing();
  entered_.insert(found);
  for (const std::string& name : SplitContainerPath(folderPath)) {
    prefix += name + "/";
    if (!FindFolder(container_, prefix, &found)) return missing();
    // These may lead to a folder already recorded, which is no loop. They remain in `prefix`, and
    // `found` has already moved to where they point.
    if (name == "." || name == "..") continue;
    if (!entered_.insert(found).second) {
      container_.errorText = FolderFailure(container_, _("Folder loop in the container: %s, %s."),
                                           prefix, IoFailure());
      return false;
    }
  }
  *folder = found;
  return true;
}

// The insert is test and record in one. A node counts as seen wherever it was entered, not just
// among the ancestors, so a folder reachable from two parents is refused the second time.
bool FolderVisits::Enter(const FolderChild& child, const std::string& shownPath) {
  if (entered_.insert(child.node).second) return true;
  container_.errorText =
      FolderFailure(container_, _("Folder loop in the container: %s, %s."), shownPath, IoFailure());
  return false;
}
