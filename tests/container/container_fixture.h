// SPDX-License-Identifier: GPL-3.0-or-later
// Containers for the container-layer tests: a FAT image made by mkfs.fat and filled with
// mtools, encrypted into a scratch container (AES, RIPEMD-160: the first trial, so opening is
// quick). The decrypted volume is handed back to mtools and fsck.fat to referee what the
// container layer wrote.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "container/container.h"
#include "container/volume_image.h"
#include "tests/support/fat_images.h"
#include "tests/support/test_bytes.h"

inline const char kTestPassword[] = "correct horse";

// A scratch container file, removed when the object dies.
class TestContainer {
 public:
  // From `image` as it is now.
  explicit TestContainer(const FatImageFile& image, const char* password = kTestPassword,
                         const EncryptOptions& options = EncryptOptions()) {
    path_ = ScratchPath("vl_container_") + ".tc";
    wxString error;
    ok_ = EncryptImageToContainer(image.path(), path_, password, options, error);
    error_ = error.utf8_string();
  }
  ~TestContainer() { ::unlink(path_.c_str()); }
  TestContainer(const TestContainer&) = delete;
  TestContainer& operator=(const TestContainer&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string error_;
  bool ok_ = false;
};

// The plaintext volume of an open container as an image file for the FAT tools.
class DecryptedImage {
 public:
  explicit DecryptedImage(Container& container) {
    path_ = ScratchPath("vl_plain_") + ".img";
    ok_ = DecryptVolumeToImage(container, path_);
  }
  ~DecryptedImage() { ::unlink(path_.c_str()); }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

  // fsck.fat -n passes without complaint.
  bool Clean(std::string* report) const {
    ToolResult r = RunTool({"fsck.fat", "-n", path_});
    *report = r.output;
    return r.status == 0;
  }
  // A file's bytes as mtools reads them; false when mtools cannot find it.
  bool Read(const std::string& fatPath, std::string* bytes) const {
    ToolResult r = RunTool({"mcopy", "-n", "-i", path_, "::" + fatPath, "-"}, false);
    *bytes = r.output;
    return r.status == 0;
  }
  // Whether mtools finds the path at all.
  bool Exists(const std::string& fatPath) const {
    return RunTool({"mdir", "-b", "-i", path_, "::" + fatPath}, false).status == 0;
  }

 private:
  std::string path_;
  bool ok_ = false;
};

// Open descriptors of this process.
inline int OpenDescriptorCount() {
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  return count;
}

// A host scratch file with the given bytes, removed when the object dies.
class HostFile {
 public:
  explicit HostFile(const std::string& bytes, const std::string& stem = "vl_host_") {
    path_ = ScratchPath(stem);
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  ~HostFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadHostFile(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

inline bool HostPathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

