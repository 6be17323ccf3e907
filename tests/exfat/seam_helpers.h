// SPDX-License-Identifier: GPL-3.0-or-later
// The exFAT tests' way into the engine: through the seam, as the container uses it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fs/exfat_file_system.h"
#include "tests/exfat/exfat_images.h"
#include "volume/plain_device.h"
#include "volume/sector_device.h"

inline uint64_t DeviceSectorsOf(const std::string& path) {
  std::error_code ec;
  return std::filesystem::file_size(path, ec) / kSectorSize;
}

inline std::unique_ptr<FileSystem> MountOn(SectorDevice& device, uint64_t sectors,
                                           FsStatus* status = nullptr, bool readOnly = false) {
  FsMountOptions options;
  options.deviceSectors = sectors;
  options.readOnly = readOnly;
  std::unique_ptr<FileSystem> fs;
  FsStatus s = MountExfat(device, options, &fs);
  if (status) *status = s;
  return fs;
}

// Every node below `folder` as "/a/" (folders) and "/a/f" with contents.
inline FsStatus SeamTree(FileSystem& fs, ExfatModel* model, const std::string& folder = "/") {
  std::vector<NodeInfo> children;
  FsStatus s = fs.List(folder, &children);
  if (!s.ok()) return s;
  for (const NodeInfo& c : children) {
    std::string path = (folder == "/" ? "" : folder) + "/" + c.name;
    if (c.isFolder) {
      (*model)[path + "/"] = std::nullopt;
      s = SeamTree(fs, model, path);
      if (!s.ok()) return s;
      continue;
    }
    std::unique_ptr<FsFile> file;
    s = fs.Open(path, kFsOpenRead, &file);
    if (!s.ok()) return s;
    std::string bytes(c.size, '\0');
    size_t done = 0;
    s = file->Read(0, bytes.data(), bytes.size(), &done);
    if (!s.ok()) return s;
    if (done != bytes.size()) return FsStatus(EIO, "short read of " + path);
    (*model)[path] = bytes;
    s = file->Close();
    if (!s.ok()) return s;
  }
  return FsStatus();
}

inline FsStatus SeamPut(FileSystem& fs, const std::string& path, const std::string& bytes,
                        uint32_t extraFlags = kFsOpenTruncate) {
  std::unique_ptr<FsFile> file;
  FsStatus s = fs.Open(path, kFsOpenWrite | kFsOpenCreate | extraFlags, &file);
  if (!s.ok()) return s;
  s = file->Write(0, bytes.data(), bytes.size());
  if (!s.ok()) {
    file->Abandon();
    return s;
  }
  return file->Close();
}

inline FsStatus SeamGet(FileSystem& fs, const std::string& path, std::string* bytes) {
  std::unique_ptr<FsFile> file;
  FsStatus s = fs.Open(path, kFsOpenRead, &file);
  if (!s.ok()) return s;
  bytes->assign(file->Size(), '\0');
  size_t done = 0;
  s = file->Read(0, bytes->data(), bytes->size(), &done);
  if (s.ok() && done != bytes->size()) s = FsStatus(EIO, "short read");
  FsStatus c = file->Close();
  return s.ok() ? c : s;
}

// Model differences, for failure messages.
inline std::string ModelDiff(const ExfatModel& want, const ExfatModel& got) {
  std::string out;
  for (const auto& [path, content] : want) {
    auto it = got.find(path);
    if (it == got.end())
      out += "missing " + path + "\n";
    else if (it->second != content)
      out += "differs " + path + "\n";
  }
  for (const auto& [path, content] : got) {
    if (!want.count(path)) out += "extra " + path + "\n";
  }
  return out;
}
