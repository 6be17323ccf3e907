// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers the FAT tests share: mounting an image, walking and reading it with the engine.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fat/file_handle.h"
#include "fat/mount.h"
#include "fat/path_ops.h"
#include "tests/fat/test_partition.h"

// Deterministic bytes for file contents.
inline std::string PatternBytes(size_t length, uint32_t seed) {
  std::string out(length, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < length; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    out[i] = static_cast<char>(x);
  }
  return out;
}

// Every entry below `folder` as "/a/" (folders) and "/a/f" (files), with file sizes taken from
// the iterator's entry; -1 for folders.
inline bool EngineTree(const std::string& folder, std::map<std::string, int64_t>* tree,
                       int depth = 0) {
  if (depth > 32) return false;
  FatError error = 0;
  FatDirIterator it;
  if (FatDirOpen(error, &it, TestPartition(), folder.c_str()) == nullptr) return false;
  std::vector<std::string> subfolders;
  for (;;) {
    if (!it.hasEntry) break;
    bool isFolder = EntryAttributes(&it.entry) & kAttrFolder;
    int64_t size = EntrySize(&it.entry);
    char name[kFatNameSize];
    if (FatDirNext(error, &it, name) != 1) break;
    std::string n = name;
    if (n == "." || n == "..") continue;
    std::string path = (folder == "/" ? "/" : folder + "/") + n;
    if (isFolder) {
      (*tree)[path + "/"] = -1;
      subfolders.push_back(path);
    } else {
      (*tree)[path] = size;
    }
  }
  FatDirClose(error, &it);
  for (const std::string& sub : subfolders) {
    if (!EngineTree(sub, tree, depth + 1)) return false;
  }
  return true;
}

// The file's bytes read in pieces of `piece` bytes; false on an open failure or an error other
// than the end-of-file notice.
inline bool EngineReadFile(const std::string& path, std::string* bytes, uint32_t piece = 65536) {
  FatError error = 0;
  FatFile file;
  if (FatOpen(error, &file, TestPartition(), path.c_str(), OpenRead) != 0) return false;
  bytes->clear();
  std::vector<uint8_t> buffer(piece);
  for (;;) {
    int64_t n = FatRead(error, &file, buffer.data(), piece);
    if (n <= 0) break;
    bytes->append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(n));
  }
  FatClose(error, &file);
  return error == 0 || error == kFatPastEnd;
}

// Creates or replaces a file with `bytes`, written in pieces of `piece` bytes.
inline bool EngineWriteFile(const std::string& path, const std::string& bytes,
                            uint32_t flags = OpenReadWrite | OpenCreate | OpenTruncate,
                            uint32_t piece = 1 << 20) {
  FatError error = 0;
  FatFile file;
  if (FatOpen(error, &file, TestPartition(), path.c_str(), flags) != 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, bytes.size() - done));
    int64_t w = FatWrite(error, &file, reinterpret_cast<const uint8_t*>(bytes.data()) + done, n);
    if (w != n) return false;
    done += n;
  }
  return FatClose(error, &file) == 0 && error == 0;
}
