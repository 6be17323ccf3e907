// SPDX-License-Identifier: GPL-3.0-or-later
#include <errno.h>

#include <algorithm>
#include <memory>
#include <set>

#include "container/export_target.h"
#include "container/file_transfer.h"
#include "container/folder_listing.h"
#include "container/workflow_run.h"
#include "platform/host_file.h"
#include "platform/unique_fd.h"

namespace {

// A folder's entries in the order the workflows go through them: subfolders before files, each
// in name order.
std::vector<FolderChild> WalkOrder(std::vector<FolderChild> children) {
  Utf16Less less;
  std::stable_sort(children.begin(), children.end(),
                   [&](const FolderChild& a, const FolderChild& b) {
                     if (a.isFolder != b.isFolder) return a.isFolder;
                     return less(a.name, b.name);
                   });
  return children;
}

int CountTree(Container& container, NodeId folder, FolderVisits& visits, int depth,
              uint64_t* bytes) {
  if (depth > kMaxFolderDepth) return 0;
  std::vector<FolderChild> children;
  // A count is an estimate for the progress display: what a damaged folder yields is counted.
  static_cast<void>(ReadFolderAt(container, folder, "", children));
  int count = 0;
  for (const FolderChild& child : children) {
    if (!child.isFolder) {
      ++count;
      *bytes += child.size;
    } else if (IsSafeHostName(child.name) && visits.Enter(child, "")) {
      count += CountTree(container, child.node, visits, depth + 1, bytes);
    }
  }
  return count;
}

// "name (2).ext": the name the second entry of the same name gets on the host.
std::string Suffixed(const std::string& name, int number) {
  size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(number) + ")" + name.substr(dot);
}

class ExportRun {
 public:
  ExportRun(Container& container, const TransferCallbacks& callbacks, ReplaceMode preset)
      : run_(container, callbacks), mode_(preset) {}

  WorkflowRun& run() { return run_; }
  bool stopped() { return run_.Stopped() || run_.outcome().stopped; }

  // Exports the open container file `file` (last written at `writeTime`) as `name` in the host
  // folder `folder` (shown as `hostShown`, ending with "/"). Closes `file`.
  void File(std::unique_ptr<FsFile> file, const std::string& containerPath, int folder,
            const std::string& name, const std::string& hostShown, const FsTime& writeTime) {
    Container& container = run_.container();
    const std::string shown = hostShown + name;
    HostEntry existing;
    bool replace = false;
    if (!CheckExportTarget(container, folder, name, shown, &existing)) {
      static_cast<void>(file->Close());
      run_.Failed(containerPath);
      return;
    }
    if (existing.kind != HostEntry::kNone) {
      // Without a question to ask, an existing host file is kept.
      const FsTime existingTime{existing.modifiedSeconds, existing.modifiedNanoseconds, true};
      replace = run_.MayReplace(
          mode_, {hostShown, name, existing.size, file->Size(), existingTime, writeTime}, false);
      if (!replace) {
        static_cast<void>(file->Close());
        return;
      }
    }
    if (!ExportOpenedFile(container, std::move(file), containerPath, folder, name, shown, replace,
                          buffers_, writeTime)) {
      run_.Failed(containerPath);
    }
  }

  // Copies the container folder `node` (its path `folder` ends with "/") into the open host
  // folder `host`, shown as `hostShown` (ending with "/").
  void Folder(NodeId node, const std::string& folder, int host, const std::string& hostShown,
              FolderVisits& visits, int depth) {
    Container& container = run_.container();
    if (!run_.CheckDepth(depth, folder)) return;
    std::vector<FolderChild> listed;
    if (ReadFolderAt(container, node, folder, listed) == FolderRead::kFailed) run_.Failed();
    const std::vector<FolderChild> children = WalkOrder(std::move(listed));
    std::set<std::string> taken;
    for (const FolderChild& child : children) taken.insert(child.name);
    std::set<std::string> used;
    for (const FolderChild& child : children) {
      if (stopped()) return;
      const std::string path = folder + child.name;
      if (!child.isFolder && !run_.Step(_("Exporting "), path, child.size)) return;
      if (!run_.CheckName(folder, child.name)) continue;
      const std::string name = HostName(child.name, hostShown, taken, used);
      if (child.isFolder) {
        if (!visits.Enter(child, path)) {
          run_.Failed(path);
          continue;
        }
        const UniqueFd sub(OpenHostSubfolder(host, name));
        if (!sub.valid()) {
          FolderFailed(hostShown + name, errno);
          continue;
        }
        Folder(child.node, path + "/", sub.get(), hostShown + name + "/", visits, depth + 1);
      } else {
        std::unique_ptr<FsFile> file;
        const FsStatus opened = container.fileSystem->OpenNode(child.node, kFsOpenRead, &file);
        if (!opened.ok()) {
          container.errorText = OpenFailureText(container, opened, path);
          run_.Failed(path);
          continue;
        }
        File(std::move(file), path, host, name, hostShown, child.writeTime);
      }
    }
  }

  void FolderFailed(const std::string& hostPath, int error) {
    run_.HostFailed(wxString::Format(_("Directory '%s' couldn't be created"), ShownName(hostPath)) +
                        " (" + Widen(SystemErrorText(error)) + ")",
                    hostPath);
  }

 private:
  // The host name for the entry `name`: the name itself the first time, then "name (2)" and so
  // on, never one that another entry of the folder has.
  std::string HostName(const std::string& name, const std::string& hostShown,
                       const std::set<std::string>& taken, std::set<std::string>& used) {
    if (used.insert(name).second) return name;
    std::string other;
    for (int number = 2;; ++number) {
      other = Suffixed(name, number);
      if (taken.count(other) == 0 && used.insert(other).second) break;
    }
    if (run_.callbacks().notice) {
      run_.callbacks().notice(wxString::Format(
          _("The container holds two entries named %s; the second is exported as %s."),
          ShownName(hostShown + name), ShownName(hostShown + other)));
    }
    return other;
  }

  WorkflowRun run_;
  ReplaceMode mode_;
  TransferBuffers buffers_;  // for every file of the run
};

}  // namespace

namespace {

// The files below `folder` and their bytes (added to *bytes); the engine lock is held.
int CountFilesAndBytes(Container& container, const std::string& folder, uint64_t* bytes) {
  FolderVisits visits(container);
  NodeId node;
  if (!visits.EnterPath(folder, &node)) return 0;
  return CountTree(container, node, visits, 0, bytes);
}

}  // namespace

int CountContainerFiles(Container& container, const std::string& folder) {
  const EngineGuard hold(container.engineLock);
  uint64_t bytes = 0;
  return CountFilesAndBytes(container, folder, &bytes);
}

TransferOutcome ExportItems(Container& container, const std::vector<ContainerItem>& items,
                            const std::string& hostFolder, const TransferCallbacks& callbacks,
                            ReplaceMode preset) {
  const EngineGuard hold(container.engineLock);
  ExportRun exporter(container, callbacks, preset);
  WorkflowRun& run = exporter.run();
  auto skipped = [](const std::string& name) { return name == "." || name == ".."; };
  int total = 0;
  uint64_t totalBytes = 0;
  for (const ContainerItem& item : items) {
    std::string path = WithoutTrailingSlashes(item.path);
    if (skipped(LastPathComponent(path))) continue;
    if (item.isFolder) {
      total += CountFilesAndBytes(container, AsFolderPath(path), &totalBytes);
    } else {
      ++total;
      NodeInfo info;
      if (container.fileSystem->Stat(path, &info).ok()) totalBytes += info.size;
    }
  }
  run.Start(total, totalBytes);
  const UniqueFd hostFd(OpenHostFolder(hostFolder));
  const int host = hostFd.get();
  if (!hostFd.valid()) {
    exporter.FolderFailed(hostFolder, errno);
    return run.outcome();
  }
  const std::string hostShown = AsFolderPath(hostFolder);
  for (const ContainerItem& item : items) {
    if (exporter.stopped()) break;
    std::string path = WithoutTrailingSlashes(item.path);
    std::string name = LastPathComponent(path);
    if (skipped(name)) continue;
    const std::string parent = path.substr(0, path.size() - name.size());
    if (!item.isFolder) {
      NodeInfo sized;
      if (!run.Step(_("Exporting "), path,
                    container.fileSystem->Stat(path, &sized).ok() ? sized.size : 0))
        break;
      if (!run.CheckName(parent, name)) continue;
      std::unique_ptr<FsFile> file;
      const FsStatus opened = container.fileSystem->Open(path, kFsOpenRead, &file);
      if (!opened.ok()) {
        container.errorText = OpenFailureText(container, opened, path);
        run.Failed(path);
        continue;
      }
      NodeInfo info;
      if (!container.fileSystem->Stat(path, &info).ok()) info.writeTime = FsTime{};
      exporter.File(std::move(file), path, host, name, hostShown, info.writeTime);
      continue;
    }
    if (path != "/" && !run.CheckName(parent, name)) continue;
    FolderVisits visits(container);
    NodeId cluster;
    if (!visits.EnterPath(AsFolderPath(path), &cluster)) {
      run.Failed(path);
      continue;
    }
    if (path == "/") {
      exporter.Folder(cluster, "/", host, hostShown, visits, 0);
      continue;
    }
    const UniqueFd sub(OpenHostSubfolder(host, name));
    if (!sub.valid()) {
      exporter.FolderFailed(hostShown + name, errno);
      continue;
    }
    exporter.Folder(cluster, path + "/", sub.get(), hostShown + name + "/", visits, 0);
  }
  return run.outcome();
}
