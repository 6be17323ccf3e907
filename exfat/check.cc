// SPDX-License-Identifier: GPL-3.0-or-later
// Volume::Check and Volume::FreeLostClusters: the walk reads through the metadata cache, so it
// sees the volume as the engine would write it.
#include <cerrno>
#include <deque>
#include <unordered_set>

#include "exfat/checksums.h"
#include "exfat/layout.h"
#include "exfat/le_fields.h"
#include "exfat/name_text.h"
#include "exfat/volume.h"

namespace exfat {
namespace {

constexpr uint32_t kNoOwner = 0xFFFFFFFF;
constexpr uint32_t kOpenFile = 0xFFFFFFFE;  // held by a file open now, after the walk

std::string ChildPath(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "/" : folder + "/") + name;
}

// The walk's state: who owns each cluster, and the problems found.
struct Claims {
  const Geometry& g;
  ClusterMap& clusters;
  CheckReport* report;
  std::vector<uint32_t> owner;     // per heap cluster (index cluster - 2): the stream, or kNoOwner
  std::vector<std::string> names;  // by stream number

  void Problem(ProblemKind kind, const std::string& path, const std::string& text) {
    report->problems.push_back({kind, path, text});
  }

  // Claims one cluster for stream `id`. Reports (once per stream: *reported) a cluster outside
  // the heap or already the stream's own (the walk must stop: false), and one that is another's
  // or free in the bitmap (the walk goes on, so that nothing the stream reaches counts as lost).
  bool ClaimOne(uint32_t cluster, uint32_t id, const std::string& path, bool* reported) {
    auto once = [&](ProblemKind kind, const std::string& text) {
      if (!*reported) Problem(kind, path, text);
      *reported = true;
    };
    if (!g.IsHeapCluster(cluster)) {
      once(ProblemKind::kPastVolume, "its clusters lead to cluster " + std::to_string(cluster) +
                                         ", outside the volume's clusters");
      return false;
    }
    uint32_t& mine = owner[cluster - 2];
    if (mine == id) {
      once(ProblemKind::kLoop, "its chain comes back to cluster " + std::to_string(cluster));
      return false;
    }
    if (mine != kNoOwner) {
      once(ProblemKind::kCrossLinked,
           "shares cluster " + std::to_string(cluster) + " with " + names[mine]);
      return true;
    }
    if (!clusters.InUse(cluster)) {
      once(ProblemKind::kFreeInChain,
           "uses cluster " + std::to_string(cluster) + ", which the bitmap marks free");
    }
    mine = id;
    ++report->usedClusters;
    return true;
  }

  // Claims the stream's clusters for `path` (`name` in other entries' problems): `wanted`
  // clusters from `first` in a row with `noFatChain`, else the FAT chain to its end mark.
  // *list gets the clusters reached, in order. false when something is wrong (reported).
  bool Claim(uint32_t first, bool noFatChain, uint64_t wanted, const std::string& path,
             const std::string& name, std::vector<uint32_t>* list) {
    const uint32_t id = static_cast<uint32_t>(names.size());
    names.push_back(name);
    list->clear();
    bool reported = false;
    if (noFatChain) {
      for (uint64_t i = 0; i < wanted; ++i) {
        const uint64_t cluster = uint64_t{first} + i;
        if (cluster > UINT32_MAX || !ClaimOne(static_cast<uint32_t>(cluster), id, path, &reported))
          return false;
        list->push_back(static_cast<uint32_t>(cluster));
      }
      return !reported;
    }
    // A chain that runs into another's clusters is followed there too, where its own claims no
    // longer see a loop: no chain is longer than the heap.
    uint32_t cluster = first;
    for (uint64_t steps = 0; steps <= g.clusterCount; ++steps) {
      if (!ClaimOne(cluster, id, path, &reported)) return false;
      list->push_back(cluster);
      uint32_t next = 0;
      if (!clusters.Next(cluster, &next).ok()) {
        Problem(ProblemKind::kUnreadable, path, "a FAT sector of its chain cannot be read");
        ++report->unknownStreams;  // the rest of the chain is not known
        return false;
      }
      if (next == kFatEnd) return !reported;
      cluster = next;
    }
    if (!reported) Problem(ProblemKind::kLoop, path, "its chain is longer than the volume");
    return false;
  }
};

// A folder still to walk: its clusters and its path.
struct Pending {
  std::vector<uint32_t> clusters;
  std::string path;
};

}  // namespace

Result Volume::Check(CheckReport* report) {
  *report = CheckReport{};
  Claims claims{g_, clusters_, report, std::vector<uint32_t>(g_.clusterCount, kNoOwner), {}};
  std::deque<Pending> folders(1);
  folders.front().path = "/";
  if (!claims.Claim(g_.rootCluster, false, 0, "/", "the root folder", &folders.front().clusters))
    return Result(EIO, "The root folder's chain cannot be followed");
  const uint32_t entriesPerCluster = g_.bytesPerCluster() / kEntrySize;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> list;
  while (!folders.empty()) {
    Pending folder = std::move(folders.front());
    folders.pop_front();
    ++report->folders;
    const bool isRoot = report->folders == 1;
    // The folder's entries, all of them: a set may cross a sector or a cluster.
    bytes.assign(folder.clusters.size() * g_.bytesPerCluster(), 0);
    bool readable = true;
    for (size_t c = 0; c < folder.clusters.size() && readable; ++c) {
      const uint64_t first = g_.ClusterSector(folder.clusters[c]);
      for (uint32_t s = 0; s < g_.sectorsPerCluster() && readable; ++s) {
        readable =
            cache_.Read(first + s, 0, &bytes[(c * g_.sectorsPerCluster() + s) * 512], 512).ok();
      }
    }
    if (!readable) {
      claims.Problem(ProblemKind::kUnreadable, folder.path, "the folder cannot be read to its end");
      ++report->unknownStreams;
      continue;
    }
    const uint32_t total = static_cast<uint32_t>(folder.clusters.size() * entriesPerCluster);
    for (uint32_t i = 0; i < total; ++i) {
      const uint8_t* e = &bytes[size_t{i} * kEntrySize];
      if (e[0] == kEntryEnd) break;
      if (isRoot && (e[0] == kTypeBitmap || e[0] == kTypeUpcase)) {
        const uint64_t length = Get64(e + kEntryDataLength);
        const std::string what =
            e[0] == kTypeBitmap ? "the allocation bitmap" : "the up-case table";
        claims.Claim(Get32(e + kEntryFirstCluster), false, 0, "/", what, &list);
        if (list.size() < ClustersFor(length, g_.bytesPerCluster()))
          claims.Problem(ProblemKind::kSizeMismatch, "/", what + " is longer than its chain");
        continue;
      }
      if (e[0] != kTypeFile) continue;  // unused entries, the label, other primaries
      const uint32_t count = 1u + e[kFileSecondaryCount];
      if (count < kMinSetEntries || i + count > total || e[kEntrySize] != kTypeStream) {
        claims.Problem(ProblemKind::kBadSet, ChildPath(folder.path, "entry " + std::to_string(i)),
                       "a file entry without its stream extension and name");
        ++report->unknownStreams;
        continue;
      }
      const uint8_t* stream = e + kEntrySize;
      const uint32_t nameLength = stream[kStreamNameLength];
      std::u16string name;
      for (uint32_t k = 2; k < count && name.size() < nameLength; ++k) {
        const uint8_t* n = e + size_t{k} * kEntrySize;
        if (n[0] != kTypeName) break;
        for (uint32_t u = 0; u < kNameCharsPerEntry && name.size() < nameLength; ++u)
          name.push_back(static_cast<char16_t>(Get16(n + kNameText + 2 * u)));
      }
      const std::string path =
          ChildPath(folder.path, name.empty() ? "entry " + std::to_string(i) : Utf16ToUtf8(name));
      i += count - 1;
      if (EntrySetChecksum(e, count) != Get16(e + kFileSetChecksum)) {
        claims.Problem(ProblemKind::kBadChecksum, path, "its entry set's checksum does not match");
      }
      if (name.size() != nameLength || nameLength == 0) {
        claims.Problem(ProblemKind::kBadSet, path, "its name entries are shorter than its name");
      } else if (const char* why = NameProblem(name)) {
        claims.Problem(ProblemKind::kBadName, path, std::string("its name is not allowed: ") + why);
      }
      const bool isFolder = Get16(e + kFileAttributes) & kAttrDirectory;
      const uint64_t validLength = Get64(stream + kStreamValidDataLength);
      const uint64_t dataLength = Get64(stream + kEntryDataLength);
      const uint32_t first = Get32(stream + kEntryFirstCluster);
      const bool noFatChain = stream[kStreamFlags] & kStreamNoFatChain;
      if (validLength > dataLength) {
        claims.Problem(ProblemKind::kSizeMismatch, path,
                       "its valid data length " + std::to_string(validLength) +
                           " is past its data length " + std::to_string(dataLength));
      }
      if (!isFolder) ++report->files;  // folders are counted when walked
      const uint64_t needed = ClustersFor(dataLength, g_.bytesPerCluster());
      if (first == 0) {
        if (dataLength != 0) {
          claims.Problem(
              ProblemKind::kSizeMismatch, path,
              "its data length is " + std::to_string(dataLength) + " bytes but it has no clusters");
        }
        if (isFolder) ++report->folders;  // an empty folder: nothing to walk
        continue;
      }
      const bool whole = claims.Claim(first, noFatChain, needed, path, path, &list);
      if (whole && !noFatChain && list.size() != needed) {
        claims.Problem(ProblemKind::kSizeMismatch, path,
                       "its data length needs " + std::to_string(needed) +
                           " clusters, its chain has " + std::to_string(list.size()));
      }
      if (isFolder && whole) folders.push_back({list, path});
      if (isFolder && !whole) ++report->unknownStreams;
    }
  }
  // Files open now may hold clusters their sets do not name yet (a write reaches the set at
  // Flush or Close; a file removed while open keeps its clusters until its last Close): theirs.
  for (const OpenFile& open : open_) {
    for (const Extent& extent : open.extents) {
      for (uint32_t k = 0; k < extent.count; ++k) {
        const uint32_t cluster = extent.first + k;
        if (g_.IsHeapCluster(cluster) && claims.owner[cluster - 2] == kNoOwner)
          claims.owner[cluster - 2] = kOpenFile;
      }
    }
  }
  // Lost clusters: in use in the bitmap, owned by no stream.
  for (uint32_t c = 0; c < g_.clusterCount; ++c) {
    if (claims.owner[c] == kNoOwner && clusters_.InUse(c + 2))
      report->lostClusters.push_back(c + 2);
  }
  if (!report->lostClusters.empty()) {
    claims.Problem(ProblemKind::kLostClusters, "/",
                   std::to_string(report->lostClusters.size()) +
                       " clusters are in use but no entry reaches them");
  }
  return Result();
}

Result Volume::FreeLostClusters(const CheckReport& report, uint32_t* freed) {
  *freed = 0;
  EXFAT_TRY(Writable());
  if (report.lostClusters.empty()) return Result();
  // Found again here: only what is lost now is freed.
  CheckReport now;
  EXFAT_TRY(Check(&now));
  if (now.unknownStreams > 0) return Result();  // a folder not walked could own any of them
  for (uint32_t cluster : now.lostClusters) {
    uint32_t next = 0;
    Result r = clusters_.Next(cluster, &next);
    if (r.ok() && next != 0) r = clusters_.SetNext(cluster, 0);
    if (r.ok()) r = clusters_.MarkFree(cluster, 1);
    if (!r.ok()) return WriteFailed("The lost clusters could not be freed");
    ++*freed;
  }
  return Commit();
}

}  // namespace exfat
