// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT image files made by mkfs.exfat, filled and read through exfat-fuse (on a loop device,
// which it wants when run as root) and checked by fsck.exfat: the referees for the engine.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fat_images.h"

// Paths and contents: a path ending in "/" is a folder (nullopt), others files.
using ExfatModel = std::map<std::string, std::optional<std::string>>;

class ExfatImageFile {
 public:
  // A sparse image of `bytes`, formatted with `clusterBytes` (0 = the formatter's choice).
  ExfatImageFile(uint64_t bytes, uint32_t clusterBytes, const std::string& label = "");
  ~ExfatImageFile();
  ExfatImageFile(const ExfatImageFile&) = delete;
  ExfatImageFile& operator=(const ExfatImageFile&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  // Writes the model into the volume through exfat-fuse (parents before children).
  bool Fill(const ExfatModel& model, std::string* why) const;
  // The whole tree as exfat-fuse shows it.
  bool Read(ExfatModel* model, std::string* why) const;
  // For each path, whether exfat-fuse finds a node there.
  bool Exists(const std::vector<std::string>& paths, std::vector<bool>* found,
              std::string* why) const;
  // Runs `use` with the folder where exfat-fuse shows the volume; false when it cannot mount or
  // `use` returns false.
  bool WithToolMount(const std::function<bool(const std::string& folder)>& use,
                     std::string* why) const;
  // fsck.exfat -n: status 0 when clean.
  ToolResult Check() const;

 private:
  std::string path_;
  std::string error_;
  bool ok_ = false;
};

// The same for any exFAT image file: its tree as exfat-fuse shows it, and fsck.exfat -n.
bool ReadExfatTree(const std::string& imagePath, ExfatModel* model, std::string* why);
ToolResult CheckExfat(const std::string& imagePath);

// Deterministic bytes.
std::string ExfatPattern(size_t length, uint32_t seed);
