// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the reliability tests: containers made from mkfs.fat images, a fault device
// slipped under an open container, and the whole tree of a container read back through the
// container primitives or through mtools.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "container/container.h"
#include "container/file_transfer.h"
#include "fat/mount.h"
#include "tests/container/container_fixture.h"
#include "tests/support/fault_device.h"
#include "tests/support/container_fat.h"

// A container's contents: files by full path ("/a/b.txt") with their bytes, folders by full path
// without the trailing "/" ("/a").
struct TreeSnapshot {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  bool operator==(const TreeSnapshot&) const = default;
};

inline std::string Describe(const TreeSnapshot& tree) {
  std::ostringstream out;
  for (const auto& folder : tree.folders) out << "  " << folder << "/\n";
  for (const auto& [path, bytes] : tree.files) out << "  " << path << " (" << bytes.size() << ")\n";
  return out.str();
}

// The tree below `folder` (ending with "/") read with ListFolder and ExportFile. false when a
// folder could not be listed or a file could not be exported.
inline bool ReadContainerTree(Container& container, const std::string& folder, TreeSnapshot* tree,
                              int depth = 0) {
  FolderSet folders;
  FileMap files;
  if (ListFolder(container, folder, folders, files, true) != FolderRead::kListed || depth > 32)
    return false;
  const std::string hostPath = ScratchPath("vl_rel_export_");
  for (const auto& [name, size] : files) {
    const std::string path = folder + name;
    if (!ExportFile(container, path, hostPath)) return false;
    tree->files[path] = ReadHostFile(hostPath);
    ::unlink(hostPath.c_str());
    if (tree->files[path].size() != size) return false;
  }
  for (const std::string& name : folders) {
    if (name == "." || name == "..") continue;
    tree->folders.insert(folder + name);
    if (!ReadContainerTree(container, folder + name + "/", tree, depth + 1)) return false;
  }
  return true;
}

// The tree of a plain FAT image as mtools sees it: `mdir -/` for the names, `mcopy` for the bytes.
inline bool ReadImageTreeWithMtools(const std::string& imagePath, TreeSnapshot* tree,
                                    std::string* report) {
  ToolResult listing = RunTool({"mdir", "-b", "-/", "-a", "-i", imagePath, "::/"}, false);
  if (listing.status != 0) {
    *report = "mdir failed: " + listing.output;
    return false;
  }
  std::stringstream lines(listing.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("::/", 0) != 0) continue;
    std::string path = line.substr(2);
    if (path.ends_with("/./") || path.ends_with("/../")) continue;
    if (path.ends_with("/")) {
      tree->folders.insert(path.substr(0, path.size() - 1));
      continue;
    }
    ToolResult copy = RunTool({"mcopy", "-n", "-i", imagePath, "::" + path, "-"}, false);
    if (copy.status != 0) {
      *report = "mcopy failed for " + path;
      return false;
    }
    tree->files[path] = copy.output;
  }
  return true;
}

// A fault device that owns the device it wraps, so it can take the place of a container's own.
class OwningFaultDevice : public FaultDevice {
 public:
  explicit OwningFaultDevice(std::unique_ptr<SectorDevice> inner)
      : FaultDevice(inner.get()), inner_(std::move(inner)) {}

 private:
  std::unique_ptr<SectorDevice> inner_;
};

// Puts a fault device between the open container's file system and its decrypting device:
// unmounts, wraps the device and mounts again. The returned device belongs to the container.
inline FaultDevice* InsertFaultDevice(Container& container) {
  DropFileSystem(container);
  auto fault = std::make_unique<OwningFaultDevice>(std::move(container.device));
  FaultDevice* raw = fault.get();
  container.device = std::move(fault);
  return RemountFat(container) ? raw : nullptr;
}

// A number from the environment, or `fallback`.
inline uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

// A mkfs.fat geometry of each FAT type, with one-sector clusters so that chains are long.
struct FatGeometry {
  const char* name;
  int fatBits;
  uint32_t totalSectors;
  uint32_t sectorsPerCluster;
};

inline const FatGeometry kFat12Small{"FAT12", 12, 3000, 1};
inline const FatGeometry kFat16Small{"FAT16", 16, 9000, 1};
inline const FatGeometry kFat32Small{"FAT32", 32, 70000, 1};

inline void PrintTo(const FatGeometry& geometry, std::ostream* out) { *out << geometry.name; }
