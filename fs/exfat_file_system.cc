// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/exfat_file_system.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "exfat/entry_set.h"
#include "exfat/layout.h"
#include "exfat/name_text.h"
#include "exfat/volume.h"

namespace {

// The ordinary refusals carry the words every file system here gives them, so that messages
// read alike whatever the container holds; damage and failures keep the engine's own words.
FsStatus ToStatus(const exfat::Result& r) {
  if (r.ok()) return FsStatus();
  switch (r.code()) {
    case ENOTEMPTY:
      return FsStatus(ENOTEMPTY, "The directory is not empty");
    case ENOENT:
      return FsStatus(ENOENT, "File/Directory not found");
    case EEXIST:
      return FsStatus(EEXIST, "file or directory already exists");
    case ENOTDIR:
      return FsStatus(ENOTDIR, "path is not a valid directory");
    case EISDIR:
      return FsStatus(EISDIR, "Cannot open a directory");
    case EINVAL:
      return FsStatus(EINVAL, "Invalid path selected");
    case EILSEQ:
      return FsStatus(EILSEQ, "Invalid file name");
    case ENOSPC:
      return FsStatus(ENOSPC, "Not enough space to add new");
    case EROFS:
      return FsStatus(EROFS, "Partition is read only");
    case EACCES:
      return FsStatus(EACCES, "Partition is read only");
    default:
      return FsStatus(r.code(), r.words());
  }
}

FsTime ToFsTime(const exfat::StoredTime& stored) {
  exfat::Moment m;
  if (stored.stamp == 0 || !exfat::DecodeTime(stored, &m)) return FsTime{};
  return FsTime{m.seconds, m.nanoseconds, true};
}

NodeInfo ToInfo(const exfat::Node& node) {
  NodeInfo info;
  info.id = NodeId{node.id()};
  if (node.isRoot) {
    info.isFolder = true;
    return info;
  }
  const exfat::Record& r = node.record;
  info.name = exfat::Utf16ToUtf8(r.name);
  info.isFolder = r.isFolder();
  info.size = info.isFolder ? 0 : r.dataLength;
  info.writeTime = ToFsTime(r.modified);
  info.createTime = ToFsTime(r.created);
  exfat::StoredTime access = r.accessed;
  access.tenMs = 0;
  info.accessTime = ToFsTime(access);
  info.attributes =
      r.attributes & (kFsAttrReadOnly | kFsAttrHidden | kFsAttrSystem | kFsAttrArchive);
  return info;
}

FsStatus Detached() { return FsStatus(EIO, "The file system is unmounted"); }

// The open files of one mounted volume, so that an unmount closes them before the engine goes
// (a file used after that fails with EIO).
class ExfatFile;
using OpenFiles = std::set<ExfatFile*>;

class ExfatFile : public FsFile {
 public:
  ExfatFile(std::unique_ptr<exfat::File> file, std::shared_ptr<OpenFiles> registry)
      : file_(std::move(file)), registry_(std::move(registry)) {
    registry_->insert(this);
  }
  ~ExfatFile() override {
    registry_->erase(this);
    if (file_) (void)file_->Abandon();
  }
  FsStatus Read(uint64_t offset, void* buffer, size_t length, size_t* done) override {
    *done = 0;
    if (!file_) return Detached();
    return ToStatus(file_->Read(offset, buffer, length, done));
  }
  FsStatus Write(uint64_t offset, const void* buffer, size_t length) override {
    if (!file_) return Detached();
    return ToStatus(file_->Write(offset, buffer, length));
  }
  FsStatus SetSize(uint64_t size) override {
    if (!file_) return Detached();
    return ToStatus(file_->SetSize(size));
  }
  bool live() const { return file_ != nullptr; }
  uint64_t Size() const override { return file_ ? file_->size() : 0; }
  NodeId Id() const override { return NodeId{file_ ? file_->id() : 0}; }
  FsStatus Flush() override {
    if (!file_) return Detached();
    return ToStatus(file_->Flush());
  }
  FsStatus Close() override {
    if (!file_) return Detached();
    FsStatus s = ToStatus(file_->Close());
    file_.reset();
    return s;
  }
  FsStatus Abandon() override {
    if (!file_) return Detached();
    FsStatus s = ToStatus(file_->Abandon());
    file_.reset();
    return s;
  }

 private:
  std::unique_ptr<exfat::File> file_;
  std::shared_ptr<OpenFiles> registry_;
};

// The room a batch of new entries takes: each set keeps to one sector of 16 entries where it
// can, so a folder takes floor(16 / n) sets of n entries per sector; a folder that runs out grows
// by whole clusters.
class ExfatSpacePlan : public SpacePlan {
 public:
  explicit ExfatSpacePlan(exfat::Volume* volume)
      : SpacePlan(volume->geometry().bytesPerCluster()), volume_(volume) {}

  uint64_t EntryUnits(const std::string& folderPath, const std::string& name) override {
    const uint32_t perCluster = volume_->geometry().bytesPerCluster() / exfat::kEntrySize;
    auto room = free_.find(folderPath);
    if (room == free_.end()) {
      uint64_t freeEntries = 0;
      uint32_t entries = perCluster;
      std::string path = folderPath.size() > 1 && folderPath.back() == '/'
                             ? folderPath.substr(0, folderPath.size() - 1)
                             : folderPath;
      // A folder this batch makes starts with one empty cluster.
      if (!volume_->FolderRoom(path, &freeEntries, &entries).ok()) freeEntries = perCluster;
      room = free_.emplace(folderPath, freeEntries).first;
    }
    std::u16string units;
    uint32_t n = exfat::Utf8ToUtf16(name, &units) ? exfat::SetEntriesFor(units.size())
                                                  : exfat::kMaxSetEntries;
    // What one set costs in a sector of 16 entries.
    uint64_t cost = n <= exfat::kEntriesPerSector
                        ? (exfat::kEntriesPerSector + exfat::kEntriesPerSector / n - 1) /
                              (exfat::kEntriesPerSector / n)
                        : n;
    uint64_t units_ = 0;
    while (room->second < cost) {
      room->second += perCluster;
      ++units_;
    }
    room->second -= cost;
    return units_;
  }

 private:
  exfat::Volume* volume_;
  std::map<std::string, uint64_t> free_;
};

uint32_t EngineFlags(uint32_t flags) {
  uint32_t out = 0;
  if (flags & kFsOpenRead) out |= exfat::Volume::kOpenRead;
  if (flags & kFsOpenWrite) out |= exfat::Volume::kOpenWrite;
  if (flags & kFsOpenCreate) out |= exfat::Volume::kOpenCreate;
  if (flags & kFsOpenExclusive) out |= exfat::Volume::kOpenExclusive;
  if (flags & kFsOpenTruncate) out |= exfat::Volume::kOpenTruncate;
  if (flags & kFsOpenReplace) out |= exfat::Volume::kOpenReplace;
  return out;
}

class ExfatFileSystem : public FileSystem {
 public:
  explicit ExfatFileSystem(std::unique_ptr<exfat::Volume> volume) : volume_(std::move(volume)) {
    const exfat::Geometry& g = volume_->geometry();
    traits_.kind = "exFAT";
    traits_.largestFile = UINT64_MAX;  // sizes are 64-bit; the volume's room is the real bound
    traits_.caseInsensitive = true;
    traits_.atomicReplace = true;
    traits_.rangeProtection = true;
  }
  ~ExfatFileSystem() override { (void)Unmount(); }

  const FsTraits& Traits() const override { return traits_; }
  NodeId Root() const override { return NodeId{volume_ ? volume_->rootId() : 0}; }

  FsStatus Stat(const std::string& path, NodeInfo* info) override {
    if (!volume_) return Detached();
    exfat::Node node;
    FsStatus s = ToStatus(volume_->Lookup(path, &node));
    if (s.ok()) *info = ToInfo(node);
    return s;
  }
  FsStatus List(const std::string& folderPath, std::vector<NodeInfo>* children) override {
    children->clear();
    if (!volume_) return Detached();
    exfat::Node node;
    FsStatus s = ToStatus(volume_->Lookup(folderPath, &node));
    if (!s.ok()) return s;
    return ListOf(node, children);
  }
  FsStatus ListNode(NodeId folder, std::vector<NodeInfo>* children) override {
    children->clear();
    if (!volume_) return Detached();
    exfat::Node node;
    FsStatus s = ToStatus(volume_->NodeById(folder.value, &node));
    if (!s.ok()) return s;
    return ListOf(node, children);
  }
  FsStatus Open(const std::string& path, uint32_t flags, std::unique_ptr<FsFile>* file) override {
    if (!volume_) return Detached();
    std::unique_ptr<exfat::File> f;
    FsStatus s = ToStatus(volume_->Open(path, EngineFlags(flags), &f));
    if (s.ok()) *file = std::make_unique<ExfatFile>(std::move(f), files_);
    return s;
  }
  FsStatus OpenNode(NodeId node, uint32_t flags, std::unique_ptr<FsFile>* file) override {
    if (!volume_) return Detached();
    std::unique_ptr<exfat::File> f;
    FsStatus s = ToStatus(volume_->OpenById(node.value, EngineFlags(flags), &f));
    if (s.ok()) *file = std::make_unique<ExfatFile>(std::move(f), files_);
    return s;
  }
  FsStatus MakeFolder(const std::string& path) override {
    if (!volume_) return Detached();
    return ToStatus(volume_->MakeFolder(path));
  }
  FsStatus Remove(const std::string& path) override {
    if (!volume_) return Detached();
    return ToStatus(volume_->Remove(path));
  }
  FsStatus Rename(const std::string& from, const std::string& to, RenameMode mode) override {
    if (!volume_) return Detached();
    return ToStatus(volume_->Rename(from, to, mode == RenameMode::kReplace));
  }
  FsStatus SetWriteTime(const std::string& path, const FsTime& time) override {
    if (!volume_) return Detached();
    return ToStatus(volume_->SetModifyTime(path, exfat::Moment{time.seconds, time.nanoseconds}));
  }
  FsUsage Usage() const override {
    FsUsage u;
    if (!volume_) return u;
    const exfat::Geometry& g = volume_->geometry();
    u.unitBytes = g.bytesPerCluster();
    u.totalBytes = uint64_t{g.clusterCount} * u.unitBytes;
    u.freeBytes = volume_->freeClusters() * u.unitBytes;
    u.keptBytes = volume_->keptClusters() * u.unitBytes;
    u.volumeSectors = g.volumeSectors;
    u.imageSectors = g.volumeSectors;
    return u;
  }
  FsStatus Commit() override {
    if (!volume_) return Detached();
    return ToStatus(volume_->Commit());
  }
  FsStatus Unmount() override {
    if (!volume_) return FsStatus();
    FsStatus s;
    // Files still open are closed first (their contents reach their entries).
    std::vector<ExfatFile*> open(files_->begin(), files_->end());
    for (ExfatFile* f : open) {
      if (!f->live()) continue;
      FsStatus closed = f->Close();
      if (s.ok() && !closed.ok()) s = closed;
    }
    FsStatus committed = ToStatus(volume_->Commit());
    if (s.ok()) s = committed;
    volume_.reset();
    return s;
  }
  std::vector<std::pair<std::string, std::string>> Describe() const override {
    std::vector<std::pair<std::string, std::string>> lines;
    if (!volume_) return lines;
    const exfat::Geometry& g = volume_->geometry();
    char serial[16];
    std::snprintf(serial, sizeof serial, "%04X-%04X", g.serialNumber >> 16,
                  g.serialNumber & 0xFFFF);
    lines.emplace_back("Label", volume_->label());
    lines.emplace_back("Serial", serial);
    lines.emplace_back("Cluster size", std::to_string(g.bytesPerCluster()) + " bytes");
    lines.emplace_back("Clusters", std::to_string(g.clusterCount));
    lines.emplace_back("Revision",
                       std::to_string(g.revision >> 8) + "." + std::to_string(g.revision & 0xFF));
    if (g.fromBackup)
      lines.emplace_back("Boot region", "main damaged, read from the backup (read-only)");
    return lines;
  }
  MountRepair RepairInterruptions() override {
    MountRepair repair;
    if (!volume_ || volume_->readOnly()) return repair;
    repair.failed = !volume_->RepairInterruptedRenames(&repair.removed).ok();
    return repair;
  }
  FsStatus CheckConsistency(bool repair, FsCheck* check) override {
    *check = FsCheck{};
    if (!volume_) return Detached();
    if (repair && volume_->readOnly()) return FsStatus(EROFS, "The volume is mounted read-only");
    exfat::CheckReport report;
    FsStatus s = ToStatus(volume_->Check(&report));
    if (s.ok() && repair) {
      s = ToStatus(volume_->FreeLostClusters(report, &check->freedUnits));
      FsStatus again = ToStatus(volume_->Check(&report));
      if (s.ok()) s = again;
    }
    for (const exfat::CheckProblem& problem : report.problems)
      check->problems.push_back(problem.path + ": " + problem.text);
    check->files = report.files;
    check->folders = report.folders;
    check->lostUnits = static_cast<uint32_t>(report.lostClusters.size());
    check->repairable = !report.lostClusters.empty() && report.unknownStreams == 0;
    return s;
  }
  std::unique_ptr<SpacePlan> PlanSpace() override {
    if (!volume_) return std::make_unique<SpacePlan>(0);
    return std::make_unique<ExfatSpacePlan>(volume_.get());
  }
  FsStatus ProtectRange(uint64_t firstSector, uint64_t lastSector) override {
    if (!volume_) return Detached();
    // The boot regions and the FAT are written in place: a range over them cannot be kept.
    if (firstSector < volume_->geometry().heapOffset)
      return FsStatus(EXDEV, "the range reaches into the file system's tables");
    volume_->Protect(firstSector, lastSector);
    return FsStatus();
  }

 private:
  FsStatus ListOf(const exfat::Node& node, std::vector<NodeInfo>* children) {
    std::vector<exfat::Node> nodes;
    FsStatus s = ToStatus(volume_->List(node, &nodes));
    for (const exfat::Node& n : nodes) children->push_back(ToInfo(n));
    return s;
  }

  std::unique_ptr<exfat::Volume> volume_;
  FsTraits traits_;
  std::shared_ptr<OpenFiles> files_ = std::make_shared<OpenFiles>();
};

}  // namespace

bool ProbeExfat(SectorDevice& device) { return exfat::HasExfatSignature(device); }

FsStatus MountExfat(SectorDevice& device, const FsMountOptions& options,
                    std::unique_ptr<FileSystem>* fileSystem) {
  fileSystem->reset();
  exfat::MountOptions o;
  o.deviceSectors = options.deviceSectors;
  o.readOnly = options.readOnly;
  o.cachePages = options.cachePages;
  std::unique_ptr<exfat::Volume> volume;
  exfat::Result mounted = exfat::Volume::Mount(device, o, &volume);
  if (!mounted.ok()) return FsStatus(mounted.code(), mounted.words());
  *fileSystem = std::make_unique<ExfatFileSystem>(std::move(volume));
  return FsStatus();
}
