// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include "container/file_transfer.h"
#include "container/folder_listing.h"
#include "container/workflow_run.h"

namespace {

// Deletes folder `folder` (ending with "/", node `node`) after its subfolders and
// files: depth first. A subfolder entry that leads back into the walk is reported and kept, so
// the folders above it stay too (they are not empty).
void DeleteFolderTree(WorkflowRun& run, const std::string& folder, NodeId node,
                      FolderVisits& visits, int depth) {
  if (!run.CheckDepth(depth, folder)) return;
  std::vector<FolderChild> children;
  if (ReadFolderAt(run.container(), node, folder, children) == FolderRead::kFailed) run.Failed();
  Utf16Less less;
  std::stable_sort(children.begin(), children.end(),
                   [&](const FolderChild& a, const FolderChild& b) {
                     if (a.isFolder != b.isFolder) return a.isFolder;
                     return less(a.name, b.name);
                   });
  for (const FolderChild& child : children) {
    if (run.Stopped()) return;
    if (child.isFolder) {
      if (!run.CheckName(folder, child.name)) continue;
      if (!visits.Enter(child, folder + child.name)) {
        run.Failed(folder + child.name);
        continue;
      }
      DeleteFolderTree(run, folder + child.name + "/", child.node, visits, depth + 1);
    } else {
      if (!run.Step(_("Deleting "), folder + child.name)) return;
      if (!run.CheckName(folder, child.name)) continue;
      if (!DeleteEntry(run.container(), folder + child.name)) run.Failed(folder + child.name);
    }
  }
  // A stop request keeps the folder (with what is left in it).
  if (run.Stopped()) return;
  if (!DeleteEntry(run.container(), folder)) run.Failed(folder);
}

}  // namespace

TransferOutcome DeleteItems(Container& container, const std::vector<ContainerItem>& items,
                            const TransferCallbacks& callbacks) {
  const EngineGuard hold(container.engineLock);
  if (!CheckWritable(container)) return RefusedAsReadOnly(container, callbacks);
  WorkflowRun run(container, callbacks);
  auto skipped = [](const std::string& path) {
    std::string name = LastPathComponent(path);
    return name == "." || name == "..";
  };
  int total = 0;
  for (const ContainerItem& item : items) {
    std::string path = WithoutTrailingSlashes(item.path);
    if (skipped(path)) continue;
    total += item.isFolder ? CountContainerFiles(container, AsFolderPath(path)) : 1;
  }
  run.Start(total);
  for (const ContainerItem& item : items) {
    if (run.Stopped()) break;
    std::string path = WithoutTrailingSlashes(item.path);
    if (skipped(path)) continue;
    if (item.isFolder) {
      FolderVisits visits(container);
      NodeId cluster;
      if (!visits.EnterPath(AsFolderPath(path), &cluster)) {
        run.Failed(path);
        continue;
      }
      DeleteFolderTree(run, AsFolderPath(path), cluster, visits, 0);
    } else {
      if (!run.Step(_("Deleting "), path)) break;
      if (!DeleteEntry(container, path)) run.Failed(path);
    }
  }
  return run.outcome();
}
