// SPDX-License-Identifier: GPL-3.0-or-later
// FAT image files made and checked by the standard tools (mkfs.fat, mtools, fsck.fat), for tests
// that want an independent referee for the engine's reading and writing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ToolResult {
  int status = -1;     // exit status, -1 when the program could not be run
  std::string output;  // standard output (and standard error unless it was discarded)
};

// Runs a program with an argument vector (no shell), with MTOOLS_SKIP_CHECK=1 and a UTF-8
// locale. Programs are looked up in PATH, /usr/sbin and /sbin.
ToolResult RunTool(const std::vector<std::string>& argv, bool keepStderr = true);

// A unique path under $TMPDIR (or /tmp) whose name starts with `stem`.
std::string ScratchPath(const std::string& stem);

// Writes `name` (8 bytes, space padded) over the OEM name at bytes 3..10 of the image.
bool SetOemName(const std::string& imagePath, const std::string& name);

// The whole image file, or an empty vector.
std::vector<uint8_t> LoadImage(const std::string& imagePath);
bool StoreImage(const std::string& imagePath, const std::vector<uint8_t>& bytes);

// A scratch FAT image formatted by mkfs.fat with 512-byte sectors and its OEM name set to
// MSDOS5.0; removed when the object dies.
class FatImageFile {
 public:
  // fatBits 12, 16 or 32; the file is sparse, so large FAT32 images cost little.
  FatImageFile(int fatBits, uint32_t totalSectors, uint32_t sectorsPerCluster,
               const std::string& label = "");
  ~FatImageFile();
  FatImageFile(const FatImageFile&) = delete;
  FatImageFile& operator=(const FatImageFile&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }  // tool output when creation failed
  const std::string& path() const { return path_; }

  // mmd of one folder (its parent must exist). Paths are "/a/b" inside the volume.
  bool MakeFolder(const std::string& fatPath) const;
  // mcopy of `bytes` into a file (replaced if present).
  bool PutFile(const std::string& fatPath, const std::string& bytes) const;
  // mcopy of a file's contents out of the volume.
  bool GetFile(const std::string& fatPath, std::string* bytes) const;
  // Every entry below the root as mdir shows it, sorted: folders end in "/" ("/a/", "/a/f.txt").
  bool ListTree(std::vector<std::string>* paths) const;
  // fsck.fat -n; status 0 and no complaint lines when the volume is clean.
  ToolResult Check() const;
  // Keeps only the image's first `sectors` sectors: an outer image formatted for the whole outer
  // volume and stored up to where the hidden volume begins, as `encrypt --hidden-image` takes
  // it (its file system then spans the hidden volume, which lies in its free clusters).
  bool StoreOnly(uint32_t sectors) const;

 private:
  std::string path_;
  std::string error_;
  bool ok_ = false;
};
