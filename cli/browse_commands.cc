// info, ls and cat: commands that only read the container.
#include <unistd.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "cli/session.h"
#include "container/container_info.h"
#include "container/file_transfer.h"
#include "container/folder_listing.h"
#include "container/name_order.h"
#include "container/text_conversion.h"

namespace {

bool IsDot(const std::string& name) { return name == "." || name == ".."; }

std::string FormatTime(uint16_t date, uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9),
                (date >> 5) & 15u, date & 31u, time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
  return text;
}

// One folder's lines: folders first, then files, each in name order; "." and ".." left out.
// false when `folder` (ending with "/") is not a folder.
bool PrintFolder(Container& container, const std::string& folder, bool longFormat,
                 std::vector<std::string>* subfolders) {
  std::vector<FolderEntryInfo> entries;
  if (ListFolderEntries(container, folder, entries) != 1) return false;
  Utf16Less less;
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const FolderEntryInfo& a, const FolderEntryInfo& b) {
                     if (a.isFolder != b.isFolder) return a.isFolder;
                     return less(a.name, b.name);
                   });
  for (const FolderEntryInfo& e : entries) {
    if (IsDot(e.name)) continue;
    std::string shown = e.isFolder ? e.name + "/" : e.name;
    if (longFormat) {
      std::string size = e.isFolder ? "-" : std::to_string(e.size);
      std::printf("%12s  %s  %s\n", size.c_str(), FormatTime(e.writeDate, e.writeTime).c_str(),
                  shown.c_str());
    } else {
      std::printf("%s\n", shown.c_str());
    }
    if (e.isFolder && subfolders) subfolders->push_back(folder + e.name + "/");
  }
  return true;
}

void PrintTree(Container& container, const std::string& folder, bool longFormat, int depth) {
  std::vector<std::string> subfolders;
  std::string header = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
  std::printf("%s%s:\n", depth == 0 ? "" : "\n", header.c_str());
  PrintFolder(container, folder, longFormat, &subfolders);
  if (depth >= 64) return;
  for (const std::string& sub : subfolders) PrintTree(container, sub, longFormat, depth + 1);
}

}  // namespace

int RunInfo(const CommandLine& line) {
  if (line.operands.size() != 1) return UsageError("info takes one container");
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  ContainerInfo info;
  DescribeContainer(*container, &info);
  std::printf("Volume: %s\n", info.hiddenVolume ? "hidden" : "standard");
  std::printf("Chain: %d (%s)\n", info.chainId, info.ciphers.c_str());
  std::printf("Hash: %s\n", info.hash.c_str());
  std::printf("Filesystem: FAT%d\n", info.fatBits);
  std::printf("Label: %s\n", info.label.c_str());
  std::printf("Serial: %04X-%04X\n", info.serial >> 16, info.serial & 0xFFFF);
  std::printf("Cluster size: %u bytes\n", info.bytesPerCluster);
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
  std::string folder = path.back() == '/' ? path : path + "/";
  int status = kExitOk;
  if (line.recursive && IsContainerFolder(*container, folder)) {
    PrintTree(*container, folder, line.longFormat, 0);
  } else if (!PrintFolder(*container, folder, line.longFormat, nullptr)) {
    PrintError(
        wxString::Format(_("Cannot find '%s'. Make sure the path is correct."), Widen(path)));
    status = kExitFailed;
  }
  return CloseForCommand(std::move(container), status);
}

int RunCat(const CommandLine& line) {
  if (line.operands.size() != 2) return UsageError("cat takes a container and a path");
  auto container = OpenForCommand(line, line.operands[0]);
  if (!container) return kExitFailed;
  int status = kExitOk;
  if (ExportFileToDescriptor(*container, line.operands[1], STDOUT_FILENO, "standard output") != 0) {
    PrintError(container->errorText);
    status = kExitFailed;
  }
  return CloseForCommand(std::move(container), status);
}
