#include <errno.h>
#include <sys/stat.h>

#include "container/file_transfer.h"
#include "container/workflow_run.h"
#include "platform/host_file.h"

namespace {

int CountFiles(Container& container, const std::string& folder, int depth) {
  if (depth > kMaxFolderDepth) return 0;
  FolderSet folders;
  FileMap files;
  ListFolder(container, folder, folders, files, false);
  int count = 0;
  for (const std::string& name : folders) {
    if (name == "." || name == ".." || !IsSafeHostName(name)) continue;
    count += CountFiles(container, folder + name + "/", depth + 1);
  }
  return count + static_cast<int>(files.size());
}

// Creates a host folder for exported files (private to the user: the files are plaintext). An
// existing folder is used as it is.
void MakeHostFolder(WorkflowRun& run, const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return;
  int error = errno;
  struct stat st;
  if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  run.HostFailed(wxString::Format(_("Directory '%s' couldn't be created"), Widen(path)) + " (" +
                 Widen(SystemErrorText(error)) + ")");
}

// Copies container folder `folder` into host folder `host`, both ending with "/".
void ExportFolder(WorkflowRun& run, const std::string& folder, const std::string& host, int depth) {
  if (!run.CheckDepth(depth, folder)) return;
  MakeHostFolder(run, StripTrailingSlashes(host));
  FolderSet folders;
  FileMap files;
  ListFolder(run.container(), folder, folders, files, false);
  for (const std::string& name : folders) {
    if (name == "." || name == "..") continue;
    if (!run.CheckName(folder, name)) continue;
    ExportFolder(run, folder + name + "/", host + name + "/", depth + 1);
  }
  for (const auto& [name, size] : files) {
    run.Step(_("Exporting "), folder + name);
    if (!run.CheckName(folder, name)) continue;
    if (ExportFile(run.container(), folder + name, host + name) != 0) run.Failed();
  }
}

}  // namespace

std::string FolderPath(const std::string& path) {
  std::string stripped = StripTrailingSlashes(path);
  return stripped == "/" ? stripped : stripped + "/";
}

std::string StripTrailingSlashes(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  return end == std::string::npos ? (path.empty() ? path : "/") : path.substr(0, end + 1);
}

int CountContainerFiles(Container& container, const std::string& folder) {
  return CountFiles(container, folder, 0);
}

TransferOutcome ExportItems(Container& container, const std::vector<ContainerItem>& items,
                            const std::string& hostFolder, const TransferCallbacks& callbacks) {
  WorkflowRun run(container, callbacks);
  auto skipped = [](const std::string& name) { return name == "." || name == ".."; };
  int total = 0;
  for (const ContainerItem& item : items) {
    std::string path = StripTrailingSlashes(item.path);
    if (skipped(LastPathComponent(path))) continue;
    total += item.isFolder ? CountContainerFiles(container, FolderPath(path)) : 1;
  }
  run.Start(total);
  for (const ContainerItem& item : items) {
    std::string path = StripTrailingSlashes(item.path);
    std::string name = LastPathComponent(path);
    if (skipped(name)) continue;
    std::string host = hostFolder + "/" + name;
    if (!item.isFolder) {
      run.Step(_("Exporting "), path);
      if (ExportFile(container, path, host) != 0) run.Failed();
    } else if (path == "/") {
      ExportFolder(run, "/", hostFolder + "/", 0);
    } else if (run.CheckName(path.substr(0, path.size() - name.size()), name)) {
      ExportFolder(run, path + "/", host + "/", 0);
    }
  }
  return run.outcome();
}
