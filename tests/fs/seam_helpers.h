// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads and writes and whole-tree listings through the file-system seam, for the
// adapters' tests.
#pragma once
#include <memory>
#include <string>

#include "fs/file_system.h"
#include "tests/fs/library_images.h"

namespace seam_helpers {

inline FsStatus ReadAll(FileSystem& fs, const std::string& path, std::string* bytes) {
  std::unique_ptr<FsFile> file;
  if (FsStatus s = fs.Open(path, kFsOpenRead, &file); !s.ok()) return s;
  bytes->assign(file->Size(), '\0');
  size_t done = 0;
  if (FsStatus s = file->Read(0, bytes->data(), bytes->size(), &done); !s.ok()) return s;
  bytes->resize(done);
  return file->Close();
}

// Creates or truncates the file and writes `bytes` in pieces of `piece` bytes.
inline FsStatus WriteAll(FileSystem& fs, const std::string& path, const std::string& bytes,
                         size_t piece = 1 << 20) {
  std::unique_ptr<FsFile> file;
  if (FsStatus s = fs.Open(path, kFsOpenWrite | kFsOpenCreate | kFsOpenTruncate, &file); !s.ok())
    return s;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t length = std::min(piece, bytes.size() - at);
    if (FsStatus s = file->Write(at, bytes.data() + at, length); !s.ok()) return s;
  }
  return file->Close();
}

// Every node below `folder` with its contents, as library_images::Tree.
inline FsStatus ListTree(FileSystem& fs, const std::string& folder, library_images::Tree* tree) {
  std::vector<NodeInfo> children;
  if (FsStatus s = fs.List(folder, &children); !s.ok()) return s;
  for (const NodeInfo& child : children) {
    const std::string path = (folder == "/" ? "" : folder) + "/" + child.name;
    if (child.isFolder) {
      (*tree)[path + "/"] = std::nullopt;
      if (FsStatus s = ListTree(fs, path, tree); !s.ok()) return s;
    } else {
      std::string bytes;
      if (FsStatus s = ReadAll(fs, path, &bytes); !s.ok()) return s;
      (*tree)[path] = bytes;
    }
  }
  return FsStatus::Ok();
}

// The tree as it reads back: sparse files with their holes.
inline library_images::Tree AsRead(const library_images::Tree& tree) {
  library_images::Tree read;
  for (const auto& [path, contents] : tree) {
    if (path.find(':') != std::string::npos) continue;  // a stream, not a file
    read[path] = contents ? std::optional<std::string>(library_images::ReadsAs(path, *contents))
                          : std::nullopt;
  }
  return read;
}

}  // namespace seam_helpers
