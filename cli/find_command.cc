// SPDX-License-Identifier: GPL-3.0-or-later
// find: every entry below a folder by its full path, one per line, as find(1) prints them;
// --name GLOB keeps those whose name matches (fnmatch, case as stored).
#include <fnmatch.h>
#include <wx/intl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/session.h"
#include "container/folder_listing.h"
#include "container/text_conversion.h"

namespace {

constexpr int kMaxFindDepth = 64;

// Prints the entries below `folder` (ending with "/") depth first; false after a problem, each
// reported.
bool Walk(Container& container, const std::string& folder, NodeId node, FolderVisits& visits,
          const std::string* pattern, int depth) {
  std::vector<FolderChild> children;
  bool ok = true;
  if (ReadFolderAt(container, node, folder, children) == FolderRead::kFailed) {
    std::fflush(stdout);
    PrintContainerError(container, container.errorText);
    ok = false;
  }
  for (const FolderChild& child : children) {
    const std::string path = folder + child.name;
    if (pattern == nullptr || fnmatch(pattern->c_str(), child.name.c_str(), 0) == 0)
      std::printf("%s\n", EscapeControlCharacters(path).c_str());
    if (!child.isFolder) continue;
    std::fflush(stdout);
    if (depth >= kMaxFindDepth) {
      PrintContainerError(container, wxString::Format(_("Folders are nested too deeply: %s."), ShownName(path)));
      ok = false;
      continue;
    }
    if (!visits.Enter(child, path)) {
      PrintContainerError(container, container.errorText);
      ok = false;
      continue;
    }
    ok = Walk(container, path + "/", child.node, visits, pattern, depth + 1) && ok;
  }
  return ok;
}

}  // namespace

int RunFind(const CommandLine& line) {
  if (line.operands.empty() || line.operands.size() > 2)
    return UsageError("find takes a container and at most one folder");
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  std::string folder = line.operands.size() == 2 ? line.operands[1] : "/";
  if (folder.empty() || folder.back() != '/') folder += "/";
  FolderVisits visits(*container);
  NodeId node;
  int status = kExitOk;
  if (!visits.EnterPath(folder, &node)) {
    PrintContainerError(*container, container->errorText);
    status = kExitFailed;
  } else if (!Walk(*container, folder, node, visits, line.name ? &*line.name : nullptr, 0)) {
    status = kExitFailed;
  }
  return CloseForCommand(std::move(container), status);
}
