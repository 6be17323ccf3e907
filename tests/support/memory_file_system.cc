// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/memory_file_system.h"

#include <errno.h>

#include <algorithm>
#include <ctime>

namespace {

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  return parts;
}

FsTime Now() {
  FsTime t;
  t.seconds = std::time(nullptr);
  t.known = true;
  return t;
}

bool ValidName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == '/') return false;
  return true;
}

// An open file: reads and writes go to the node, or, for a replacing open, to a copy that Close
// puts in place (a new file is made then).
class MemoryFile : public FsFile {
 public:
  MemoryFile(MemoryFileSystem* fs, uint64_t id, bool writable, bool replacing, uint64_t parent,
             std::string name)
      : fs_(fs), id_(id), writable_(writable), replacing_(replacing), parent_(parent),
        name_(std::move(name)) {
    if (!replacing_) return;
    pending_.clear();
  }
  ~MemoryFile() override {
    if (open_) static_cast<void>(Abandon());
  }

  FsStatus Read(uint64_t offset, void* buffer, size_t length, size_t* done) override {
    const std::string& bytes = Bytes();
    *done = 0;
    if (offset >= bytes.size()) return FsStatus::Ok();
    *done = static_cast<size_t>(std::min<uint64_t>(length, bytes.size() - offset));
    std::copy_n(bytes.data() + offset, *done, static_cast<char*>(buffer));
    return FsStatus::Ok();
  }
  FsStatus Write(uint64_t offset, const void* buffer, size_t length) override {
    if (!writable_) return FsStatus(EBADF, "Invalid state");
    std::string& bytes = Bytes();
    if (offset + length > bytes.size()) {
      const uint64_t grow = (offset + length - bytes.size() + MemoryFileSystem::kUnit - 1) /
                            MemoryFileSystem::kUnit;
      if (fs_->Usage().freeBytes < grow * MemoryFileSystem::kUnit)
        return FsStatus(ENOSPC, "Not enough space to add new");
      bytes.resize(offset + length);
    }
    std::copy_n(static_cast<const char*>(buffer), length, bytes.data() + offset);
    return FsStatus::Ok();
  }
  FsStatus SetSize(uint64_t size) override {
    if (!writable_) return FsStatus(EBADF, "Invalid state");
    Bytes().resize(size);
    return FsStatus::Ok();
  }
  uint64_t Size() const override { return const_cast<MemoryFile*>(this)->Bytes().size(); }
  NodeId Id() const override { return NodeId{id_}; }
  FsStatus Flush() override { return FsStatus::Ok(); }
  FsStatus Close() override {
    if (!open_) return FsStatus(EBADF, "Invalid state");
    open_ = false;
    if (!replacing_) return FsStatus::Ok();
    auto& nodes = fs_->nodes();
    if (id_ == 0) {
      if (nodes.find(parent_) == nodes.end()) return FsStatus(ENOENT, "File/Directory not found");
      // The name may have been taken meanwhile.
      for (uint64_t child : nodes[parent_].children)
        if (nodes[child].name == name_) return FsStatus(EEXIST, "file or directory already exists");
      MemoryFileSystem::Node node;
      node.name = name_;
      node.parent = parent_;
      node.bytes = std::move(pending_);
      node.writeTime = Now();
      const uint64_t id = nodes.rbegin()->first + 1;
      nodes[id] = std::move(node);
      nodes[parent_].children.push_back(id);
      id_ = id;
      return FsStatus::Ok();
    }
    auto it = nodes.find(id_);
    if (it == nodes.end()) return FsStatus(ENOENT, "File/Directory not found");
    it->second.bytes = std::move(pending_);
    it->second.writeTime = Now();
    return FsStatus::Ok();
  }
  FsStatus Abandon() override {
    if (!open_) return FsStatus(EBADF, "Invalid state");
    open_ = false;
    pending_.clear();
    return FsStatus::Ok();
  }

 private:
  std::string& Bytes() {
    if (replacing_) return pending_;
    auto it = fs_->nodes().find(id_);
    if (it == fs_->nodes().end()) return pending_;
    return it->second.bytes;
  }

  MemoryFileSystem* fs_;
  uint64_t id_;  // 0: a replacing open of a file that does not exist yet
  bool writable_;
  bool replacing_;
  uint64_t parent_;
  std::string name_;
  std::string pending_;
  bool open_ = true;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem(uint64_t units) : units_(units) {
  traits_.kind = "memory";
  traits_.largestFile = uint64_t{1} << 40;
  traits_.caseInsensitive = false;
  traits_.atomicReplace = true;
  traits_.rangeProtection = false;
  Node root;
  root.isFolder = true;
  nodes_[kRoot] = root;
}

uint64_t MemoryFileSystem::Child(uint64_t folder, const std::string& name) const {
  auto it = nodes_.find(folder);
  if (it == nodes_.end()) return 0;
  for (uint64_t child : it->second.children)
    if (nodes_.at(child).name == name) return child;
  return 0;
}

uint64_t MemoryFileSystem::Find(const std::string& path, uint64_t* parent, std::string* name) {
  std::vector<std::string> parts = Components(path);
  uint64_t at = kRoot;
  if (parent != nullptr) *parent = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (parts[i] == "..") {
      if (last) return at == kRoot ? kRoot : nodes_[at].parent;
      at = at == kRoot ? kRoot : nodes_[at].parent;
      continue;
    }
    if (last) {
      if (parent != nullptr) *parent = at;
      if (name != nullptr) *name = parts[i];
    }
    const uint64_t next = Child(at, parts[i]);
    if (next == 0) return 0;
    if (!last && !nodes_[next].isFolder) return 0;
    at = next;
  }
  return at;
}

NodeInfo MemoryFileSystem::InfoOf(uint64_t id) const {
  const Node& node = nodes_.at(id);
  NodeInfo info;
  info.name = node.name;
  info.id = NodeId{id};
  info.isFolder = node.isFolder;
  info.size = node.isFolder ? 0 : node.bytes.size();
  info.writeTime = node.writeTime;
  return info;
}

uint64_t MemoryFileSystem::Add(uint64_t parent, const std::string& name, bool isFolder) {
  Node node;
  node.name = name;
  node.isFolder = isFolder;
  node.parent = parent;
  node.writeTime = Now();
  const uint64_t id = std::max(nextId_, nodes_.rbegin()->first + 1);
  nextId_ = id + 1;
  nodes_[id] = std::move(node);
  nodes_[parent].children.push_back(id);
  return id;
}

void MemoryFileSystem::Detach(uint64_t id) {
  auto& siblings = nodes_[nodes_[id].parent].children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
}

FsStatus MemoryFileSystem::Stat(const std::string& path, NodeInfo* info) {
  const uint64_t id = Find(path);
  if (id == 0) return FsStatus(ENOENT, "File/Directory not found");
  *info = InfoOf(id);
  return FsStatus::Ok();
}

FsStatus MemoryFileSystem::List(const std::string& folderPath, std::vector<NodeInfo>* children) {
  const uint64_t id = Find(folderPath);
  if (id == 0) return FsStatus(ENOENT, "File/Directory not found");
  return ListNode(NodeId{id}, children);
}

FsStatus MemoryFileSystem::ListNode(NodeId folder, std::vector<NodeInfo>* children) {
  children->clear();
  auto it = nodes_.find(folder.value);
  if (it == nodes_.end()) return FsStatus(ENOENT, "File/Directory not found");
  if (!it->second.isFolder) return FsStatus(ENOTDIR, "path is not a valid directory");
  for (uint64_t child : it->second.children) children->push_back(InfoOf(child));
  return FsStatus::Ok();
}

FsStatus MemoryFileSystem::Open(const std::string& path, uint32_t flags,
                                std::unique_ptr<FsFile>* file) {
  uint64_t parent = 0;
  std::string name;
  uint64_t id = Find(path, &parent, &name);
  const bool writing = flags & kFsOpenWrite;
  if (id != 0 && nodes_[id].isFolder) return FsStatus(EISDIR, "Cannot open a directory");
  if (id != 0 && (flags & kFsOpenCreate) && (flags & kFsOpenExclusive))
    return FsStatus(EEXIST, "file or directory already exists");
  if (id == 0) {
    if (parent == 0) return FsStatus(ENOTDIR, "path is not a valid directory");
    if (!(flags & kFsOpenCreate) || !writing) return FsStatus(ENOENT, "File/Directory not found");
    if (!ValidName(name)) return FsStatus(EILSEQ, "Invalid file name");
    if (!(flags & kFsOpenReplace)) id = Add(parent, name, false);
  }
  if (id != 0 && writing && (flags & kFsOpenTruncate) && !(flags & kFsOpenReplace))
    nodes_[id].bytes.clear();
  *file = std::make_unique<MemoryFile>(this, id, writing, writing && (flags & kFsOpenReplace),
                                       parent, name);
  return FsStatus::Ok();
}

FsStatus MemoryFileSystem::OpenNode(NodeId node, uint32_t flags, std::unique_ptr<FsFile>* file) {
  if (flags & kFsOpenWrite) return FsStatus(EACCES, "Invalid open flag chosen");
  auto it = nodes_.find(node.value);
  if (it == nodes_.end()) return FsStatus(ENOENT, "File/Directory not found");
  if (it->second.isFolder) return FsStatus(EISDIR, "Cannot open a directory");
  *file = std::make_unique<MemoryFile>(this, node.value, false, false, 0, "");
  return FsStatus::Ok();
}

FsStatus MemoryFileSystem::MakeFolder(const std::string& path) {
  uint64_t parent = 0;
  std::string name;
  if (Find(path, &parent, &name) != 0) return FsStatus(EEXIST, "file or directory already exists");
  if (parent == 0) return FsStatus(ENOTDIR, "path is not a valid directory");
  if (!ValidName(name)) return FsStatus(EILSEQ, "Invalid file name");
  if (Usage().freeBytes < kUnit) return FsStatus(ENOSPC, "Not enough space to add new");
  Add(parent, name, true);
  return FsStatus::Ok();
}

FsStatus MemoryFileSystem::Remove(const std::string& path) {
  const uint64_t id = Find(path);
  if (id == 0) return FsStatus(ENOENT, "File/Directory not found");
  if (id == kRoot || Components(path).back() == "..") return FsStatus(EINVAL, "Invalid path selected");
  if (nodes_[id].isFolder && !nodes_[id].children.empty())
    return FsStatus(ENOTEMPTY, "The directory is not empty");
  Detach(id);
  nodes_.erase(id);
  return FsStatus::Ok();
}

FsStatus MemoryFileSystem::Rename(const std::string& from, const std::string& to,
                                  RenameMode mode) {
  const uint64_t id = Find(from);
  if (id == 0) return FsStatus(ENOENT, "File/Directory not found");
  if (id == kRoot) return FsStatus(EINVAL, "Invalid path selected");
  uint64_t parent = 0;
  std::string name;
  const uint64_t target = Find(to, &parent, &name);
  if (parent == 0 && target == 0) return FsStatus(ENOTDIR, "path is not a valid directory");
  for (uint64_t up = parent; up != 0 && up != kRoot; up = nodes_[up].parent)
    if (up == id) return FsStatus(EINVAL, "Invalid path selected");
  if (target == id) return FsStatus::Ok();
  if (target != 0) {
    if (mode == RenameMode::kKeep) return FsStatus(EEXIST, "file or directory already exists");
    if (nodes_[target].isFolder != nodes_[id].isFolder)
      return nodes_[id].isFolder ? FsStatus(ENOTDIR, "path is not a valid directory")
                                 : FsStatus(EISDIR, "Cannot open a directory");
    if (nodes_[target].isFolder && !nodes_[target].children.empty())
      return FsStatus(ENOTEMPTY, "The directory is not empty");
    Detach(target);
    nodes_.erase(target);
  }
  if (!ValidName(name)) return FsStatus(EILSEQ, "Invalid file name");
  Detach(id);
  nodes_[id].name = name;
  nodes_[id].parent = parent;
  nodes_[parent].children.push_back(id);
  return FsStatus::Ok();
}

FsStatus MemoryFileSystem::SetWriteTime(const std::string& path, const FsTime& time) {
  const uint64_t id = Find(path);
  if (id == 0) return FsStatus(ENOENT, "File/Directory not found");
  nodes_[id].writeTime = time;
  return FsStatus::Ok();
}

uint64_t MemoryFileSystem::UsedUnits() const {
  uint64_t used = 0;
  for (const auto& [id, node] : nodes_) {
    if (id == kRoot) continue;
    used += node.isFolder ? 1 : (node.bytes.size() + kUnit - 1) / kUnit;
  }
  return used;
}

FsUsage MemoryFileSystem::Usage() const {
  FsUsage usage;
  usage.unitBytes = kUnit;
  usage.totalBytes = units_ * kUnit;
  const uint64_t used = std::min(UsedUnits(), units_);
  usage.freeBytes = (units_ - used) * kUnit;
  return usage;
}

const std::string* MemoryFileSystem::Contents(const std::string& path) {
  const uint64_t id = Find(path);
  if (id == 0 || nodes_[id].isFolder) return nullptr;
  return &nodes_[id].bytes;
}
