// SPDX-License-Identifier: GPL-3.0-or-later
// get, put, rm, mv and mkdir: the commands that move or change entries, through the shared
// workflows of the container layer.
#include <unistd.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "cli/replace_choice.h"
#include "cli/session.h"
#include "container/container_path.h"
#include "container/file_transfer.h"
#include "container/folder_listing.h"
#include "container/text_conversion.h"
#include "platform/host_folder.h"
#include "platform/stop_request.h"

namespace {

std::vector<ContainerItem> ItemsOf(Container& container, const std::vector<std::string>& paths) {
  std::vector<ContainerItem> items;
  for (const std::string& path : paths) items.push_back({path, IsContainerFolder(container, path)});
  return items;
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

bool IsRootPath(const std::string& path) {
  return !path.empty() && path.find_first_not_of('/') == std::string::npos;
}

int Finish(std::unique_ptr<Container> container, bool failed) {
  return CloseForCommand(std::move(container), failed ? kExitFailed : kExitOk);
}

}  // namespace

int RunGet(const CommandLine& line) {
  if (line.operands.size() < 3) return UsageError("get takes a container, paths and a folder");
  const std::string& target = line.operands.back();
  if (target == "-") {
    // One file to standard output, as cat does.
    if (line.operands.size() != 3) return UsageError("get C PATH - writes one file");
    auto container = OpenForCommand(line, line.operands[0]);
    if (!container) return kExitFailed;
    const bool written =
        ExportFileToDescriptor(*container, line.operands[1], STDOUT_FILENO, "standard output");
    if (!written && !StopRequested()) PrintContainerError(*container, container->errorText);
    return Finish(std::move(container), !written);
  }
  if (!IsHostFolder(target)) {
    PrintPathError(target, "not an existing folder");
    return kExitFailed;
  }
  ReplaceMode preset;
  if (!ReplacePreset(line, &preset)) return UsageError("--replace takes ask, all or none");
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  std::vector<std::string> paths(line.operands.begin() + 1, line.operands.end() - 1);
  PrintingCallbacks printing;
  printing.path = line.operands[0];
  TransferCallbacks callbacks = printing.Make();
  callbacks.askReplace = [&printing](const ReplaceQuestion& q) {
    return AskOnTerminal(q, printing.progress);
  };
  TransferOutcome outcome =
      ExportItems(*container, ItemsOf(*container, paths), target, callbacks, preset);
  return Finish(std::move(container), printing.failed || outcome.stopped);
}

int RunPut(const CommandLine& line) {
  if (line.operands.size() < 3) return UsageError("put takes a container, host paths and a folder");
  ReplaceMode preset;
  if (!ReplacePreset(line, &preset)) return UsageError("--replace takes ask, all or none");
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  std::string folder = AsFolderPath(line.operands.back());
  if (!IsContainerFolder(*container, folder)) {
    PrintContainerError(*container, wxString::Format(_("Cannot find '%s'. Make sure the path is correct."),
                                Widen(line.operands.back())));
    return Finish(std::move(container), true);
  }
  std::vector<std::string> hostPaths(line.operands.begin() + 1, line.operands.end() - 1);
  PrintingCallbacks printing;
  printing.path = line.operands[0];
  TransferCallbacks callbacks = printing.Make();
  callbacks.askReplace = [&printing](const ReplaceQuestion& q) {
    return AskOnTerminal(q, printing.progress);
  };
  TransferOutcome outcome = ImportHostItems(*container, hostPaths, folder, preset, callbacks);
  return Finish(std::move(container), printing.failed || outcome.stopped);
}

int RunRemove(const CommandLine& line) {
  if (line.operands.size() < 2) return UsageError("rm takes a container and paths");
  for (size_t i = 1; i < line.operands.size(); ++i)
    if (IsRootPath(line.operands[i])) return UsageError("the root folder cannot be removed");
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  std::vector<std::string> paths(line.operands.begin() + 1, line.operands.end());
  PrintingCallbacks printing;
  printing.path = line.operands[0];
  if (line.recursive) {
    DeleteItems(*container, ItemsOf(*container, paths), printing.Make());
  } else {
    for (const std::string& path : paths) {
      if (StopRequested()) break;
      if (!DeleteEntry(*container, path)) {
        PrintContainerError(*container, container->errorText);
        printing.failed = true;
      }
    }
  }
  return Finish(std::move(container), printing.failed);
}

int RunMove(const CommandLine& line) {
  if (line.operands.size() != 3) return UsageError("mv takes a container, an old and a new path");
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  std::string from = line.operands[1];
  std::string to = line.operands[2];
  // Moving into an existing folder keeps the name, as mv does; but a new path that differs from
  // the old one only in letter case names the folder itself, which is renamed.
  while (from.size() > 1 && from.back() == '/') from.pop_back();
  if (IsContainerFolder(*container, to) && !SameIgnoringAsciiCase(from, to))
    to = AsFolderPath(to) + LastPathComponent(from);
  bool failed = !RenameEntry(*container, from, to);
  if (failed) PrintContainerError(*container, container->errorText);
  return Finish(std::move(container), failed);
}

int RunMakeFolder(const CommandLine& line) {
  if (line.operands.size() != 2) return UsageError("mkdir takes a container and a path");
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  const std::string& path = line.operands[1];
  bool failed = false;
  if (line.parents) {
    // -p: every missing folder on the way, and no complaint about one that exists.
    for (size_t slash = path.find('/', 1); !failed; slash = path.find('/', slash + 1)) {
      const std::string prefix = path.substr(0, slash);
      if (!prefix.empty() && prefix != "/" && !IsContainerFolder(*container, prefix))
        failed = !MakeFolder(*container, prefix);
      if (slash == std::string::npos) break;
    }
  } else {
    failed = !MakeFolder(*container, path);
  }
  if (failed) PrintContainerError(*container, container->errorText);
  return Finish(std::move(container), failed);
}
