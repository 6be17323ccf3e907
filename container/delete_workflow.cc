#include "container/file_transfer.h"
#include "container/workflow_run.h"

namespace {

// Deletes folder `folder` (ending with "/") after its subfolders and files: depth first.
void DeleteFolderTree(WorkflowRun& run, const std::string& folder, int depth) {
  if (!run.CheckDepth(depth, folder)) return;
  FolderSet folders;
  FileMap files;
  ListFolder(run.container(), folder, folders, files, false);
  for (const std::string& name : folders) {
    if (name == "." || name == "..") continue;
    if (!run.CheckName(folder, name)) continue;
    DeleteFolderTree(run, folder + name + "/", depth + 1);
  }
  for (const auto& [name, size] : files) {
    run.Step(_("Deleting "), folder + name);
    if (!run.CheckName(folder, name)) continue;
    if (DeleteEntry(run.container(), folder + name) != 0) run.Failed();
  }
  if (DeleteEntry(run.container(), folder) != 0) run.Failed();
}

}  // namespace

TransferOutcome DeleteItems(Container& container, const std::vector<ContainerItem>& items,
                            const TransferCallbacks& callbacks) {
  if (container.readOnly) return RefusedAsReadOnly(container, callbacks);
  WorkflowRun run(container, callbacks);
  auto skipped = [](const std::string& path) {
    std::string name = LastPathComponent(path);
    return name == "." || name == "..";
  };
  int total = 0;
  for (const ContainerItem& item : items) {
    std::string path = StripTrailingSlashes(item.path);
    if (skipped(path)) continue;
    total += item.isFolder ? CountContainerFiles(container, FolderPath(path)) : 1;
  }
  run.Start(total);
  for (const ContainerItem& item : items) {
    std::string path = StripTrailingSlashes(item.path);
    if (skipped(path)) continue;
    if (item.isFolder) {
      DeleteFolderTree(run, FolderPath(path), 0);
    } else {
      run.Step(_("Deleting "), path);
      if (DeleteEntry(container, path) != 0) run.Failed();
    }
  }
  return run.outcome();
}
