// SPDX-License-Identifier: GPL-3.0-or-later
// info, ls and cat: commands that only read the container.
#include <unistd.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "cli/commands.h"
#include "cli/session.h"
#include "container/container_info.h"
#include "container/file_transfer.h"
#include "container/folder_listing.h"
#include "container/name_order.h"
#include "container/text_conversion.h"
#include "platform/stop_request.h"

namespace {

// Prints facts about a container, lists its folders and writes one of its files to standard
// output. Each command checks its operand count before opening anything; once the container is
// open, every way out hands it to CloseForCommand together with the status so far. A plain listing
// reads one folder, a recursive one walks down through PrintTree with a single FolderVisits shared
// by the whole walk, and both print through PrintEntries. Failed calls leave their message in the
// container's errorText, so it is printed before the close.
bool IsDot(const std::string& name) { return name == "." || name == ".."; }

// Local time; an entry without one shows the zero point of FAT's dates.
std::string FormatTime(const FsTime& when) {
  std::tm t{};
  const time_t seconds = static_cast<time_t>(when.seconds);
  // A time that localtime_r cannot convert gets the same placeholder. Its month and day of 00
  // cannot be mistaken for a real date.
  if (!when.known || localtime_r(&seconds, &t) == nullptr) return "1980-00-00 00:00:00";
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Folders deeper than this below the listed one are not listed by ls -R.
constexpr int kMaxListDepth = 64;

// One folder's lines: folders first, then files, each in name order; "." and ".." left out.
// Names are printed with control characters escaped.
void PrintEntries(std::vector<FolderEntryInfo> entries, bool longFormat) {
  Utf16Less less;
  // Works on the function's own copy, so the caller's order is untouched. Names are compared only
  // between two entries of the same kind, and entries that compare equal keep the order they were
  // read in.
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const FolderEntryInfo& a, const FolderEntryInfo& b) {
                     if (a.isFolder != b.isFolder) return a.isFolder;
                     return less(a.name, b.name);
                   });
  for (const FolderEntryInfo& e : entries) {
    if (IsDot(e.name)) continue;
    std::string shown = EscapeControlCharacters(e.isFolder ? e.name + "/" : e.name);
    if (longFormat) {
      std::string size = e.isFolder ? "-" : std::to_string(e.size);
      std::printf("%12s  %s  %s\n", size.c_str(), FormatTime(e.writeTime).c_str(),
                  shown.c_str());
    } else {
      std::printf("%s\n", shown.c_str());
    }
  }
}

// A folder that could not be read whole. Failed sector reads are reported once when the
// container closes; a damaged folder chain is reported here, with the folder's path.
void ReportUnreadFolder(Container& container, uint64_t failedReadsBefore) {
  // The count must have been taken before the read: if it was 3 then and is 5 now, sectors failed
  // and the closing report covers them.
  if (FailedReads(container) > failedReadsBefore) return;
  // Standard output may be buffered; flushing puts the lines already listed ahead of the message.
  std::fflush(stdout);
  PrintContainerError(container, container.errorText);
}

// ls -R below `folder` (ending with "/", node `node`): a header and the lines of each
// folder, then its subfolders. A subfolder entry that leads back into the walk, a folder that
// cannot be read whole and the depth limit are reported; false after any of them.
bool PrintTree(Container& container, const std::string& folder, NodeId node,
               FolderVisits& visits, bool longFormat, int depth) {
  // Drops the closing slash, "/docs/" becoming "/docs", but leaves the root as "/".
  std::string header = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
  std::printf("%s%s:\n", depth == 0 ? "" : "\n", EscapeControlCharacters(header).c_str());
  std::vector<FolderChild> children;
  bool ok = true;
  const uint64_t failedReads = FailedReads(container);
  // A failed read does not end the function: whatever children were gathered are still listed and
  // entered, and only the result turns false.
  if (ReadFolderAt(container, node, folder, children) == FolderRead::kFailed) {
    ReportUnreadFolder(container, failedReads);
    ok = false;
  }
  std::vector<FolderEntryInfo> entries;
  // Points into `children`, which must not grow or be reordered from here on.
  std::vector<const FolderChild*> subfolders;
  for (const FolderChild& child : children) {
    entries.push_back({child.name, child.isFolder, child.size, child.writeTime});
    if (child.isFolder) subfolders.push_back(&child);
  }
  PrintEntries(entries, longFormat);
  Utf16Less less;
  // PrintEntries sorted a list of its own, so the subfolders are sorted again here by the same
  // rule, to be walked in the order they were shown.
  std::stable_sort(
      subfolders.begin(), subfolders.end(),
      [&](const FolderChild* a, const FolderChild* b) { return less(a->name, b->name); });
  for (const FolderChild* sub : subfolders) {
    const std::string path = folder + sub->name;
    std::fflush(stdout);
    // The listed folder has depth 0, so a folder at depth 64 is still printed but its subfolders
    // are not. All subfolders here share that depth, so returning at once loses nothing more, and
    // the callers go on with their other folders.
    if (depth >= kMaxListDepth) {
      PrintContainerError(container, wxString::Format(_("Folders are nested too deeply: %s."), ShownName(path)));
      return false;
    }
    // An unsafe name is refused before Enter is called. The test is repeated inside to tell the
    // two cases apart, because errorText belongs to this entry only if Enter was what failed.
    if (!IsSafeHostName(sub->name) || !visits.Enter(*sub, path)) {
      if (IsSafeHostName(sub->name)) {
        PrintContainerError(container, container.errorText);
      } else {
        PrintContainerError(container, wxString::Format(_("Unsafe file name in the container: %s."), ShownName(path)));
      }
      ok = false;
      continue;
    }
    // The recursive call stands left of &&, so it runs even after an earlier failure; the other
    // way round, one bad folder would silence all that follow.
    ok = PrintTree(container, path + "/", sub->node, visits, longFormat, depth + 1) && ok;
  }
  return ok;
}

}  // namespace

int RunInfo(const CommandLine& line) {
  if (line.operands.size() != 1) return UsageError("info takes one container");
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  ContainerInfo info;
  if (!DescribeContainer(*container, &info)) {
    PrintContainerError(*container, container->errorText);
    return CloseForCommand(std::move(container), kExitFailed);
  }
  std::printf("Volume: %s%s\n",
              info.systemEncryption ? "system encryption"
              : info.hiddenVolume   ? "hidden"
                                    : "standard",
              info.hiddenProtected ? " (hidden volume protected)" : "");
  if (info.systemEncryption) std::printf("Partition: %s\n", info.partition.c_str());
  // An empty format name selects the layout with a numbered chain and no header version.
  if (info.format.empty()) {
    std::printf("Chain: %d (%s)\n", info.chainId, info.ciphers.c_str());
    std::printf("Hash: %s\n", info.hash.c_str());
  } else {
    std::printf("Format: %s\n", info.format.c_str());
    std::printf("Chain: %s\n", info.ciphers.c_str());
    std::printf("PRF: %s\n", info.hash.c_str());
    std::printf("Header version: %d\n", info.headerVersion);
  }
  if (info.earlierKeyfileRule) {
    std::printf("Keyfiles: combined as by an earlier version of this program (a later passwd "
                "will rewrite the header the standard way)\n");
  }
  std::printf("Filesystem: %s\n", info.fileSystem.c_str());
  // The values are escaped so that control characters in them cannot reach the terminal.
  for (const auto& [label, value] : info.fileSystemFacts)
    std::printf("%s: %s\n", label.c_str(), EscapeControlCharacters(value).c_str());
  std::printf("Size: %0.2f MB\n", info.totalMegabytes);
  std::printf("Used: %0.2f MB\n", info.usedMegabytes);
  std::printf("Free: %0.2f MB\n", info.freeMegabytes);
  return CloseForCommand(std::move(container), kExitOk);
}

int RunList(const CommandLine& line) {
  if (line.operands.empty() || line.operands.size() > 2)
    return UsageError("ls takes a container and at most one path");
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  std::string path = line.operands.size() == 2 ? line.operands[1] : "/";
  if (path.empty()) path = "/";
  // `folder` always ends in a slash, as PrintTree expects, while `path` stays as typed for the
  // error message. An empty operand means the root.
  std::string folder = path.back() == '/' ? path : path + "/";
  int status = kExitOk;
  FolderVisits visits(*container);
  NodeId cluster;
  std::vector<FolderEntryInfo> entries;
  // A path that is not a folder takes the plain branch even with -R, and a missing one gets its
  // message there.
  if (line.recursive && IsContainerFolder(*container, folder)) {
    if (!visits.EnterPath(folder, &cluster)) {
      PrintContainerError(*container, container->errorText);
      status = kExitFailed;
    } else if (!PrintTree(*container, folder, cluster, visits, line.longFormat, 0)) {
      status = kExitFailed;
    }
  } else {
    const uint64_t failedReads = FailedReads(*container);
    const FolderRead listed = ListFolderEntries(*container, folder, entries);
    if (listed == FolderRead::kMissing) {
      PrintContainerError(*container, wxString::Format(_("Cannot find '%s'. Make sure the path is correct."),
                                                       ShownName(path)));
      status = kExitFailed;
    } else {
      // Also reached after kFailed: the entries that could be read are printed first, then the
      // failure is reported.
      PrintEntries(entries, line.longFormat);
      if (listed == FolderRead::kFailed) {
        ReportUnreadFolder(*container, failedReads);
        status = kExitFailed;
      }
    }
  }
  return CloseForCommand(std::move(container), status);
}

int RunCat(const CommandLine& line) {
  if (line.operands.size() != 2) return UsageError("cat takes a container and a path");
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  int status = kExitOk;
  if (!ExportFileToDescriptor(*container, line.operands[1], STDOUT_FILENO, "standard output")) {
    // A requested stop makes the export fail too; the user caused that, so no error is printed,
    // but the status is still a failure.
    if (!StopRequested()) PrintContainerError(*container, container->errorText);
    status = kExitFailed;
  }
  return CloseForCommand(std::move(container), status);
}
