// SPDX-License-Identifier: GPL-3.0-or-later
// A file system held in memory behind the seam, for the container's tests: the workflows run on
// it without any engine or image, so what they promise holds for every file system and not only
// for FAT. Names are case-sensitive, files may exceed 4 GiB (sizes only; nothing is allocated
// for a gap), and the room is a fixed number of 4 KiB units.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fs/file_system.h"

class MemoryFileSystem : public FileSystem {
 public:
  struct Node {
    std::string name;
    bool isFolder = false;
    uint64_t parent = 0;
    std::vector<uint64_t> children;  // in the order they were made
    std::string bytes;
    FsTime writeTime;
  };

  explicit MemoryFileSystem(uint64_t units = 16384);

  const FsTraits& Traits() const override { return traits_; }
  NodeId Root() const override { return NodeId{kRoot}; }
  FsStatus Stat(const std::string& path, NodeInfo* info) override;
  FsStatus List(const std::string& folderPath, std::vector<NodeInfo>* children) override;
  FsStatus ListNode(NodeId folder, std::vector<NodeInfo>* children) override;
  FsStatus Open(const std::string& path, uint32_t flags, std::unique_ptr<FsFile>* file) override;
  FsStatus OpenNode(NodeId node, uint32_t flags, std::unique_ptr<FsFile>* file) override;
  FsStatus MakeFolder(const std::string& path) override;
  FsStatus Remove(const std::string& path) override;
  FsStatus Rename(const std::string& from, const std::string& to, RenameMode mode) override;
  FsStatus SetWriteTime(const std::string& path, const FsTime& time) override;
  FsUsage Usage() const override;
  FsStatus Commit() override { return FsStatus::Ok(); }
  FsStatus Unmount() override { return FsStatus::Ok(); }
  std::vector<std::pair<std::string, std::string>> Describe() const override {
    return {{"Label", "MEMORY"}};
  }
  FsStatus ProtectRange(uint64_t, uint64_t) override { return FsStatus(ENOTSUP, "ENOTSUP"); }

  // The contents of the file at `path`, or null: for the tests' checks.
  const std::string* Contents(const std::string& path);
  // Units in use (one per folder besides the root, and what the files' contents take).
  uint64_t UsedUnits() const;

  // The node table; open files write through it.
  std::map<uint64_t, Node>& nodes() { return nodes_; }
  static constexpr uint64_t kRoot = 1;
  static constexpr uint64_t kUnit = 4096;

 private:
  // The node `path` names, or 0; *parent (when given) the folder of its last component, which
  // goes to *name. 0 with *parent also 0 when a folder on the way is missing or a file.
  uint64_t Find(const std::string& path, uint64_t* parent = nullptr, std::string* name = nullptr);
  uint64_t Child(uint64_t folder, const std::string& name) const;
  NodeInfo InfoOf(uint64_t id) const;
  uint64_t Add(uint64_t parent, const std::string& name, bool isFolder);
  void Detach(uint64_t id);

  FsTraits traits_;
  uint64_t units_;
  uint64_t nextId_ = kRoot + 1;
  std::map<uint64_t, Node> nodes_;
};
