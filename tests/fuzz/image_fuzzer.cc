// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: an arbitrary plaintext volume image is mounted through an in-memory device,
// then every folder is listed recursively and every file read to its end. The work is bounded
// (folder depth, entries per folder, bytes per file), so a crafted image cannot make a run hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fat/file_handle.h"
#include "fat/mount.h"
#include "fat/path_ops.h"
#include "volume/plain_device.h"
#include "tests/fat/test_partition.h"

namespace {

constexpr int kMaxDepth = 8;
constexpr int kMaxEntriesPerFolder = 256;
constexpr uint32_t kMaxBytesPerFile = 1 << 20;

void ReadWholeFile(const std::string& path) {
  FatError error = 0;
  FatFile file;
  if (FatOpen(error, &file, TestPartition(), path.c_str(), OpenRead) != 0) return;
  static uint8_t buffer[64 * 1024];
  uint32_t total = 0;
  while (total < kMaxBytesPerFile) {
    int64_t n = FatRead(error, &file, buffer, sizeof buffer);
    if (n <= 0) break;
    total += static_cast<uint32_t>(n);
  }
  FatClose(error, &file);
}

void WalkFolder(const std::string& folder, int depth) {
  if (depth > kMaxDepth) return;
  FatError error = 0;
  FatDirIterator iterator;
  if (FatDirOpen(error, &iterator, TestPartition(), folder.c_str()) == nullptr) return;
  std::vector<std::pair<std::string, bool>> children;
  char name[kFatNameSize];
  for (int i = 0; i < kMaxEntriesPerFolder && iterator.hasEntry; ++i) {
    const bool isFolder = (iterator.entry.raw[kEntryAttributes] & kAttrFolder) != 0;
    if (FatDirNext(error, &iterator, name) != 1) break;
    const std::string text(name);
    if (text == "." || text == ".." || text.empty()) continue;
    children.emplace_back(text, isFolder);
  }
  FatDirClose(error, &iterator);
  for (const auto& [text, isFolder] : children) {
    const std::string path = folder + (folder.ends_with("/") ? "" : "/") + text;
    if (isFolder)
      WalkFolder(path, depth + 1);
    else
      ReadWholeFile(path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSectorSize || size > (8u << 20)) return 0;
  MemoryDevice device(std::vector<uint8_t>(data, data + size - size % kSectorSize));
  FatPartition* partition = MountTestPartition(&device, 8);
  if (partition == nullptr) return 0;
  WalkFolder("/", 0);
  UnmountPartition(partition);
  return 0;
}
