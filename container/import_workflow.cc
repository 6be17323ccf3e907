// SPDX-License-Identifier: GPL-3.0-or-later
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "container/file_transfer.h"
#include "container/folder_listing.h"
#include "container/hidden_protection.h"
#include "container/transfer_buffers.h"
#include "container/workflow_run.h"
#include "platform/host_file.h"
#include "platform/host_folder.h"

namespace {

// The name a host folder gets in the container: its last path component, or, for "." and
// "..", the name of the folder they stand for.
std::string HostFolderName(const std::string& path) {
  std::string name = LastPathComponent(WithoutTrailingSlashes(path));
  if (name != "." && name != ".." && !name.empty()) return name;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return "";
  name = LastPathComponent(resolved);
  return name;
}

using FolderId = std::pair<dev_t, ino_t>;

// The size of the container file at `path`, found exactly as the engine finds it when the import
// opens that path (letter case aside, long names and 8.3 aliases alike); nothing when no file
// answers to it.
std::optional<NodeInfo> ExistingFile(Container& container, const std::string& path) {
  NodeInfo info;
  if (!container.fileSystem->Stat(path, &info).ok() || info.isFolder) return std::nullopt;
  return info;
}

class ImportRun {
 public:
  ImportRun(Container& container, const TransferCallbacks& callbacks, ReplaceMode preset)
      : run_(container, callbacks), mode_(preset) {}

  WorkflowRun& run() { return run_; }

  // Measures the batch, refuses it through noSpace when it does not fit (false: nothing is to be
  // imported), else starts the progress with its file count and bytes.
  bool Begin(const std::vector<std::string>& hostPaths, const std::string& folder) {
    Container& c = run_.container();
    const FsUsage usage = c.fileSystem->Usage();
    clusterBytes_ = usage.unitBytes;
    freeClusters_ = clusterBytes_ != 0 ? usage.freeBytes / clusterBytes_ : 0;
    largest_ = c.fileSystem->Traits().largestFile;
    plan_ = c.fileSystem->PlanSpace();
    neededClusters_ = 0;
    Batch batch;
    std::vector<FolderId> chain;
    for (const std::string& path : hostPaths) {
      if (IsHostFolder(path))
        MeasureFolder(path, folder, chain, batch);
      else
        MeasureFile(path, folder, LastPathComponent(path), batch);
    }
    plan_ = c.fileSystem->PlanSpace();  // the import measures its folders again as it fills them
    if (batch.clusters > freeClusters_) {
      if (run_.callbacks().noSpace) run_.callbacks().noSpace(BatchTooLargeText(batch));
      run_.outcome().stopped = true;
      return false;
    }
    run_.Start(batch.files, batch.bytes);
    return true;
  }

  // One host file `host` into container folder `folder` under `name`. false when the whole
  // import must stop.
  bool FileStep(const std::string& host, const std::string& folder, const std::string& name) {
    HostPathInfo info;
    uint64_t size = InspectHostPath(host, &info) ? info.size : 0;
    if (!run_.Step(_("Importing "), host, size)) return false;
    if (size > largest_) {
      // ImportFile refuses it with its own message; the file neither counts against the free
      // space (which would stop the whole import) nor raises a replace question.
      if (!ImportFile(run_.container(), host, folder + name, buffers_)) run_.Failed(host);
      return true;
    }
    const std::optional<NodeInfo> existing = ExistingFile(run_.container(), folder + name);
    // The check counts whole clusters: those the file's contents take, and those the folder
    // grows by to hold a new entry. A replaced file keeps its old clusters until the new contents
    // are complete, so the new ones must fit beside them; afterwards only the growth stays.
    uint64_t peak = Clusters(size);
    uint64_t added = peak;
    if (!existing) {
      uint64_t entry = EntryClusters(folder, name);
      peak += entry;
      added += entry;
    } else {
      // Without a question to ask, an existing container file is replaced; a file kept goes on
      // to the next one, a Cancel ends the import.
      const int64_t seconds =
          info.modifiedMs >= 0 ? info.modifiedMs / 1000 : (info.modifiedMs - 999) / 1000;
      const FsTime hostTime{
          seconds, static_cast<uint32_t>((info.modifiedMs - seconds * 1000) * 1000000), true};
      if (!run_.MayReplace(
              mode_, {folder, name, existing->size, size, existing->writeTime, hostTime}, true))
        return !run_.outcome().stopped;
      uint64_t old = Clusters(existing->size);
      added = peak > old ? peak - old : 0;
    }
    if (neededClusters_ + peak > freeClusters_) {
      if (run_.callbacks().noSpace)
        run_.callbacks().noSpace(
            HiddenVolumeProtected(run_.container())
                ? wxString::Format(_("Cannot import %s: %s"), Widen(host), ProtectedSpaceText())
                : wxString::Format(_("Cannot import %s: There is not enough free disk space.\n\n"
                                     "Delete one or more files to free disk space, and then try "
                                     "again."),
                                   Widen(host)));
      run_.outcome().stopped = true;
      return false;
    }
    neededClusters_ += added;
    if (!ImportFile(run_.container(), host, folder + name, buffers_)) run_.Failed(host);
    return !run_.Stopped();
  }

  // Host folder `host` as a folder of container folder `folder` (ending with "/"), merging into
  // a folder of the same name. false when the whole import must stop.
  bool Folder(const std::string& host, const std::string& folder, std::vector<FolderId>& chain) {
    if (run_.Stopped()) return false;
    HostPathInfo info;
    if (!InspectHostPath(host, &info)) {
      run_.HostFailed(HostText(_("Cannot read folder '%s'"), host, errno), host);
      return true;
    }
    for (const FolderId& id : chain) {
      if (id == FolderId(info.device, info.inode)) {
        run_.HostFailed(HostText(_("Folder '%s' contains itself"), host, ELOOP), host);
        return true;
      }
    }
    if (!run_.CheckDepth(static_cast<int>(chain.size()), folder)) return true;
    std::string name = HostFolderName(host);
    if (!IsSafeHostName(name)) {
      run_.HostFailed(HostText(_("Cannot read folder '%s'"), host, EINVAL), host);
      return true;
    }
    // An existing folder is found as the engine finds names (letter case aside), and merged into.
    if (!IsContainerFolder(run_.container(), folder + name)) {
      neededClusters_ += 1 + EntryClusters(folder, name);  // its first cluster and its entry
      if (!MakeFolder(run_.container(), folder + name)) run_.Failed(host);
    }
    std::string target = folder + name + "/";
    std::vector<std::string> entries;
    if (!ListHostFolder(host, entries)) {
      run_.HostFailed(HostText(_("Cannot read folder '%s'"), host, errno), host);
      return true;
    }
    chain.emplace_back(info.device, info.inode);
    bool goOn = true;
    for (const std::string& entry : entries) {
      std::string path = WithoutTrailingSlashes(host) + "/" + entry;
      goOn = IsHostFolder(path) ? Folder(path, target, chain) : FileStep(path, target, entry);
      if (!goOn) break;
    }
    chain.pop_back();
    return goOn;
  }

 private:
  // What the whole batch needs, found before anything is imported.
  struct Batch {
    int files = 0;
    uint64_t bytes = 0;
    uint64_t clusters = 0;
  };

  void MeasureFile(const std::string& host, const std::string& folder, const std::string& name,
                   Batch& batch) {
    ++batch.files;
    HostPathInfo info;
    const uint64_t size = InspectHostPath(host, &info) ? info.size : 0;
    if (size > largest_) return;  // refused by itself, without touching the volume
    batch.bytes += size;
    const uint64_t clusters = Clusters(size);
    if (const std::optional<NodeInfo> existing = ExistingFile(run_.container(), folder + name)) {
      const uint64_t old = Clusters(existing->size);
      batch.clusters += clusters > old ? clusters - old : 0;
    } else {
      batch.clusters += clusters + EntryClusters(folder, name);
    }
  }

  // As Folder walks it, without changing anything; a folder it would refuse adds nothing.
  void MeasureFolder(const std::string& host, const std::string& folder,
                     std::vector<FolderId>& chain, Batch& batch) {
    HostPathInfo info;
    if (!InspectHostPath(host, &info) || static_cast<int>(chain.size()) > kMaxFolderDepth) return;
    for (const FolderId& id : chain)
      if (id == FolderId(info.device, info.inode)) return;
    const std::string name = HostFolderName(host);
    std::vector<std::string> entries;
    if (!IsSafeHostName(name) || !ListHostFolder(host, entries)) return;
    if (!IsContainerFolder(run_.container(), folder + name))
      batch.clusters += 1 + EntryClusters(folder, name);
    const std::string target = folder + name + "/";
    chain.emplace_back(info.device, info.inode);
    for (const std::string& entry : entries) {
      const std::string path = WithoutTrailingSlashes(host) + "/" + entry;
      if (IsHostFolder(path))
        MeasureFolder(path, target, chain, batch);
      else
        MeasureFile(path, target, entry, batch);
    }
    chain.pop_back();
  }

  wxString BatchTooLargeText(const Batch& batch) {
    if (HiddenVolumeProtected(run_.container()))
      return wxString::Format(_("%s Nothing was imported."), ProtectedSpaceText());
    auto megabytes = [this](uint64_t clusters) {
      return wxString::Format(_("%0.2f MiB"), double(clusters * clusterBytes_) / 1048576.0);
    };
    return wxString::Format(
        wxPLURAL("There is not enough free space in the container for %d file: it needs %s, "
                 "%s is free. Nothing was imported.\n\nDelete files in the container to free "
                 "space, or import fewer files.",
                 "There is not enough free space in the container for %d files: they need %s, "
                 "%s is free. Nothing was imported.\n\nDelete files in the container to free "
                 "space, or import fewer files.",
                 batch.files),
        batch.files, megabytes(batch.clusters), megabytes(freeClusters_));
  }

  static wxString HostText(const wxString& format, const std::string& path, int error) {
    return wxString::Format(format, Widen(path)) + " (" + Widen(SystemErrorText(error)) + ")";
  }

  uint64_t Clusters(uint64_t bytes) const {
    return clusterBytes_ != 0 ? (bytes + clusterBytes_ - 1) / clusterBytes_ : 0;
  }

  // Clusters container folder `folder` grows by to take a new entry named `name`.
  uint64_t EntryClusters(const std::string& folder, const std::string& name) {
    return plan_->EntryUnits(folder, name);
  }

  WorkflowRun run_;
  ReplaceMode mode_;
  uint64_t clusterBytes_ = 0;
  uint64_t freeClusters_ = 0;
  uint64_t neededClusters_ = 0;      // clusters this import has committed to add so far
  uint64_t largest_ = 0;             // the largest file the file system holds
  std::unique_ptr<SpacePlan> plan_;  // room left in each target folder
  TransferBuffers buffers_;          // for every file of the run
};

// Files below `folder`; a folder that appears again among its own ancestors (through a link)
// is not entered a second time.
int CountHostTree(const std::string& folder, std::vector<FolderId>& chain) {
  HostPathInfo info;
  std::vector<std::string> names;
  if (!InspectHostPath(folder, &info) || static_cast<int>(chain.size()) > kMaxFolderDepth) return 0;
  for (const FolderId& id : chain)
    if (id == FolderId(info.device, info.inode)) return 0;
  if (!ListHostFolder(folder, names)) return 0;
  chain.emplace_back(info.device, info.inode);
  int count = 0;
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    count += IsHostFolder(path) ? CountHostTree(path, chain) : 1;
  }
  chain.pop_back();
  return count;
}

}  // namespace

int CountHostFiles(const std::string& hostFolder) {
  std::vector<FolderId> chain;
  return CountHostTree(WithoutTrailingSlashes(hostFolder), chain);
}

TransferOutcome ImportHostItems(Container& container, const std::vector<std::string>& hostPaths,
                                const std::string& containerFolder, ReplaceMode preset,
                                const TransferCallbacks& callbacks) {
  const EngineGuard hold(container.engineLock);
  if (!CheckWritable(container)) return RefusedAsReadOnly(container, callbacks);
  ImportRun import(container, callbacks, preset);
  const std::string folder = AsFolderPath(containerFolder);
  if (!import.Begin(hostPaths, folder)) return import.run().outcome();
  std::vector<FolderId> chain;
  for (const std::string& path : hostPaths) {
    bool goOn = IsHostFolder(path) ? import.Folder(path, folder, chain)
                                   : import.FileStep(path, folder, LastPathComponent(path));
    if (!goOn) break;
  }
  return import.run().outcome();
}
