// SPDX-License-Identifier: GPL-3.0-or-later
// Seeded random sequences of create, rewrite, rename, move, make folder and delete through the
// container primitives, beside an in-memory model of the tree. After every sequence the container
// is closed and opened again, and its tree must equal the model name for name and byte for byte,
// read back both through the container and, from the decrypted image, through mtools; fsck.fat -n
// must find nothing. The last sequence of each seed fills the volume to its last cluster.
//
// VL_RELIABILITY_SEEDS sets the seeds per FAT type (default 2); VL_RELIABILITY_SEED replays one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "container/container.h"
#include "container/file_transfer.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/container_fat.h"

namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// UTF-16 units of a UTF-8 name (four-byte sequences are surrogate pairs).
size_t Utf16Units(const std::string& name) {
  size_t units = 0;
  for (unsigned char c : name) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

// The expected tree. Folder paths have no trailing "/"; the root is "".
class Model {
 public:
  TreeSnapshot tree;

  bool IsFolder(const std::string& path) const { return path.empty() || tree.folders.count(path); }
  bool IsFile(const std::string& path) const { return tree.files.count(path) != 0; }

  std::vector<std::string> Children(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : tree.files)
      if (ParentOf(path) == folder) out.push_back(path);
    for (const auto& path : tree.folders)
      if (ParentOf(path) == folder) out.push_back(path);
    return out;
  }

  // The engine compares names ignoring ASCII case only.
  bool NameTaken(const std::string& folder, const std::string& name) const {
    for (const auto& child : Children(folder))
      if (LowerAscii(NameOf(child)) == LowerAscii(name)) return true;
    return false;
  }

  // Directory slots the live entry sets of a folder take.
  size_t SlotsUsed(const std::string& folder) const {
    size_t slots = 0;
    for (const auto& child : Children(folder)) slots += (Utf16Units(NameOf(child)) + 12) / 13 + 1;
    return slots;
  }

  void Move(const std::string& from, const std::string& to) {
    TreeSnapshot moved;
    auto rebase = [&](const std::string& path) {
      if (path == from) return to;
      if (path.rfind(from + "/", 0) == 0) return to + path.substr(from.size());
      return path;
    };
    for (const auto& [path, bytes] : tree.files) moved.files[rebase(path)] = bytes;
    for (const auto& path : tree.folders) moved.folders.insert(rebase(path));
    tree = std::move(moved);
  }

  std::vector<std::string> Folders() const {
    std::vector<std::string> out = {""};
    out.insert(out.end(), tree.folders.begin(), tree.folders.end());
    return out;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> out(tree.folders.begin(), tree.folders.end());
    for (const auto& [path, bytes] : tree.files) out.push_back(path);
    return out;
  }
};

struct Figures {
  uint64_t sequences = 0;
  uint64_t operations = 0;
};
Figures g_figures;

class SequenceRunner {
 public:
  SequenceRunner(const FatGeometry& geometry, uint64_t seed)
      : geometry_(geometry), seed_(seed), rng_(seed * 7919 + geometry.fatBits) {}

  // Runs `sequences` sequences of `steps` operations; false after the first failure (reported).
  bool Run(int sequences, int steps) {
    FatImageFile image(geometry_.fatBits, geometry_.totalSectors, geometry_.sectorsPerCluster);
    if (!image.ok()) return Fail("mkfs.fat: " + image.error());
    TestContainer file(image);
    if (!file.ok()) return Fail("encrypt: " + file.error());
    path_ = file.path();
    if (!OpenContainer(container_, path_, kTestPassword)) return Fail("open failed");
    bytesPerCluster_ = FatPartitionOf(container_)->bytesPerCluster;
    clusters_ = FatPartitionOf(container_)->clusterCount;
    for (int s = 0; s < sequences; ++s) {
      for (int i = 0; i < steps; ++i)
        if (!Step()) return false;
      if (s == sequences - 1 && !FillToLastCluster()) return false;
      ++g_figures.sequences;
      if (!Check("after sequence " + std::to_string(s + 1))) return false;
    }
    return true;
  }

 private:
  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  template <typename T>
  const T& PickFrom(const std::vector<T>& items) {
    return items[Pick(static_cast<uint32_t>(items.size()))];
  }

  std::string RandomName() {
    static const std::vector<std::string> accented = {"café",  "Ünïcödé",    "résumé",
                                                      "naïve", "Ærøskøbing", "ñandú"};
    static const std::vector<std::string> cjk = {"文件", "資料夾", "日本語のテキスト", "한국어",
                                                 "中文名字"};
    static const std::vector<std::string> extensions = {"", ".txt", ".dat", ".tar.gz", ".c"};
    static const char kAscii[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    auto ascii = [&](size_t length) {
      std::string s;
      for (size_t i = 0; i < length; ++i) s += kAscii[Pick(sizeof kAscii - 1)];
      return s;
    };
    switch (Pick(4)) {
      case 0:
        return ascii(1 + Pick(12)) + PickFrom(extensions);
      case 1:
        return PickFrom(accented) + "_" + std::to_string(Pick(1000)) + PickFrom(extensions);
      case 2:
        return PickFrom(cjk) + std::to_string(Pick(1000)) + PickFrom(extensions);
      default:
        return ascii(100 + Pick(140)) + ".log";
    }
  }

  // A name not yet used in `folder`, or "" when the folder's entry area should not grow.
  std::string FreshName(const std::string& folder) {
    for (int tries = 0; tries < 20; ++tries) {
      std::string name = RandomName();
      if (model_.NameTaken(folder, name)) continue;
      // The fixed FAT12/16 root area holds at most a few hundred slots; stay well inside it.
      if (folder.empty() && geometry_.fatBits != 32 &&
          model_.SlotsUsed(folder) + Utf16Units(name) / 13 + 2 > 120)
        return "";
      return name;
    }
    return "";
  }

  uint32_t RandomSize() {
    const uint32_t c = bytesPerCluster_;
    switch (Pick(8)) {
      case 0:
        return 0;
      case 1:
        return 1;
      case 2:
        return c - 1 + Pick(3);
      case 3:
        return Pick(40 * c);
      default:
        return Pick(6 * c + 1);
    }
  }

  // Clusters the model's files and folders take, with room to spare for folder growth.
  uint64_t ClustersInUse() const {
    uint64_t clusters = 0;
    for (const auto& [path, bytes] : model_.tree.files)
      clusters += std::max<uint64_t>(1, (bytes.size() + bytesPerCluster_ - 1) / bytesPerCluster_);
    return clusters + 4 * model_.tree.folders.size() + 16;
  }
  bool RoomFor(uint64_t bytes) const {
    return ClustersInUse() + bytes / bytesPerCluster_ + 1 < clusters_ * 6 / 10;
  }

  // Counts one operation; true when it succeeded or failed as wanted.
  bool Expect(bool succeeded, bool wanted, const std::string& what) {
    ++g_figures.operations;
    log_.push_back(what);
    if (succeeded == wanted) return true;
    return Fail(what + (succeeded ? " succeeded" : " failed") + ": " +
                container_.errorText.utf8_string());
  }

  bool Import(const std::string& path, const std::string& bytes, bool wanted,
              const std::string& what) {
    HostFile host(bytes, "vl_rel_in_");
    return Expect(ImportFile(container_, host.path(), path), wanted,
                  what + " " + path + " (" + std::to_string(bytes.size()) + " bytes)");
  }

  bool Step() {
    const auto entries = model_.Entries();
    std::vector<std::string> files;
    for (const auto& [path, bytes] : model_.tree.files) files.push_back(path);
    const uint32_t op = Pick(10);
    if ((op <= 1 || op == 7) || entries.empty()) {  // create a file
      const std::string folder = PickFrom(model_.Folders());
      const std::string name = FreshName(folder);
      const uint32_t size = RandomSize();
      if (name.empty() || !RoomFor(size)) return DeleteSomething(entries);
      const std::string bytes = PatternBytes(size, static_cast<uint32_t>(rng_()));
      const std::string path = folder + "/" + name;
      if (!Import(path, bytes, true, "create")) return false;
      model_.tree.files[path] = bytes;
      return true;
    }
    if (op == 2 && !files.empty()) {  // truncate or grow by rewriting
      const std::string path = PickFrom(files);
      const uint32_t size = RandomSize();
      if (!RoomFor(size)) return DeleteSomething(entries);
      const std::string bytes = PatternBytes(size, static_cast<uint32_t>(rng_()));
      if (!Import(path, bytes, true, "rewrite")) return false;
      model_.tree.files[path] = bytes;
      return true;
    }
    if (op == 3) {  // rename in place
      const std::string from = PickFrom(entries);
      const std::string name = FreshName(ParentOf(from));
      if (name.empty()) return true;
      const std::string to = ParentOf(from) + "/" + name;
      if (!Expect(RenameEntry(container_, from, to), true, "rename " + from + " -> " + to))
        return false;
      model_.Move(from, to);
      return true;
    }
    if (op == 4) {  // move to another folder (into itself is refused)
      const std::string from = PickFrom(entries);
      const std::string folder = PickFrom(model_.Folders());
      std::string name = NameOf(from);
      if (model_.NameTaken(folder, name)) name = FreshName(folder);
      if (name.empty() || (folder.empty() && FreshName("").empty())) return true;
      const std::string to = folder + "/" + name;
      const bool intoItself = folder == from || folder.rfind(from + "/", 0) == 0;
      if (!Expect(RenameEntry(container_, from, to), !intoItself, "move " + from + " -> " + to))
        return false;
      if (!intoItself) model_.Move(from, to);
      return true;
    }
    if (op == 5) {  // make a folder
      const std::string folder = PickFrom(model_.Folders());
      const std::string name = FreshName(folder);
      if (name.empty() || !RoomFor(4 * bytesPerCluster_)) return DeleteSomething(entries);
      const std::string path = folder + "/" + name;
      if (!Expect(MakeFolder(container_, path), true, "mkdir " + path)) return false;
      model_.tree.folders.insert(path);
      return true;
    }
    if (op == 6) {  // an operation that must fail and change nothing
      const std::string target = PickFrom(entries);
      if (model_.IsFolder(target)) return Import(target, "x", false, "import onto folder");
      const auto siblings = model_.Children(ParentOf(target));
      const std::string other = PickFrom(siblings);
      const std::string parent = ParentOf(target);
      std::string name = NameOf(other);
      for (char& ch : name)  // same name in another ASCII case still clashes
        if (ch >= 'a' && ch <= 'z' && Pick(2)) ch = static_cast<char>(ch - 'a' + 'A');
      const std::string clash = parent + "/" + name;
      // Except with the entry's own name: that renames it to the new spelling.
      if (other == target) {
        if (!Expect(RenameEntry(container_, target, clash), true,
                    "rename to other letter case " + target + " -> " + clash))
          return false;
        model_.Move(target, clash);
        return true;
      }
      return Expect(RenameEntry(container_, target, clash), false,
                    "rename onto existing " + target + " -> " + clash);
    }
    return DeleteSomething(entries);
  }

  bool DeleteSomething(const std::vector<std::string>& entries) {
    if (entries.empty()) return true;
    const std::string path = PickFrom(entries);
    const bool refused = model_.IsFolder(path) && !model_.Children(path).empty();
    if (!Expect(DeleteEntry(container_, path), !refused, "delete " + path)) return false;
    if (!refused) {
      model_.tree.files.erase(path);
      model_.tree.folders.erase(path);
    }
    return true;
  }

  // Takes every free cluster with one file, then checks that growth fails cleanly while renames
  // and deletions still work, and finally frees the space again.
  bool FillToLastCluster() {
    const std::string folder =
        model_.tree.folders.empty() ? std::string() : *model_.tree.folders.begin();
    const std::string path = folder + "/filler.bin";
    if (model_.NameTaken(folder, "filler.bin")) return true;
    // The entry first, so the fill itself does not need a folder cluster. It is empty, so it
    // owns no cluster: a replacement is written beside the old contents before they are freed.
    if (!Import(path, "", true, "create filler")) return false;
    if (!RemountFat(container_)) return Fail("remount failed");
    const uint64_t fill = FreeBytes(container_);
    const std::string bytes = PatternBytes(fill, static_cast<uint32_t>(rng_()));
    if (!Import(path, bytes, true, "fill")) return false;
    model_.tree.files[path] = bytes;
    if (!RemountFat(container_)) return Fail("remount failed");
    if (FatPartitionOf(container_)->freeClusters != 0)
      return Fail("free clusters after the fill: " +
                  std::to_string(FatPartitionOf(container_)->freeClusters));
    if (!Check("full volume")) return false;

    // Growth is refused with the engine's no-space error.
    std::string grow;
    for (const auto& [file, bytes] : model_.tree.files)
      if (file != path) grow = file;
    if (!grow.empty()) {
      const std::string old = model_.tree.files[grow];
      if (!Import(grow, old + PatternBytes(3 * bytesPerCluster_), false, "grow on full volume"))
        return false;
      if (container_.errorText.utf8_string().find("Not enough space") == std::string::npos)
        return Fail("grow on full volume: " + container_.errorText.utf8_string());
      // A failed rewrite keeps what fitted: the file is a prefix of the wanted bytes.
      TreeSnapshot now;
      if (!ReadContainerTree(container_, "/", &now)) return Fail("tree unreadable");
      const std::string& kept = now.files[grow];
      if ((old + PatternBytes(3 * bytesPerCluster_)).rfind(kept, 0) != 0)
        return Fail("failed rewrite left bytes that are not a prefix of the new contents");
      model_.tree.files[grow] = kept;
    }
    const std::string newFolder = folder + "/nospace";
    if (!model_.NameTaken(folder, "nospace") &&
        !Expect(MakeFolder(container_, newFolder), false, "mkdir on full volume"))
      return false;
    // A rename adds the new entry set before it removes the old one, so it needs room for it:
    // it may fail with the no-space error when the folder's last cluster is full.
    std::string filler = path;
    const bool renamed = RenameEntry(container_, path, folder + "/filler2.bin");
    ++g_figures.operations;
    log_.push_back("rename when full");
    if (renamed) {
      filler = folder + "/filler2.bin";
      model_.Move(path, filler);
    } else if (container_.errorText.utf8_string().find("Not enough space") == std::string::npos) {
      return Fail("rename when full: " + container_.errorText.utf8_string());
    }
    if (!Check("full volume after failures")) return false;
    if (!Expect(DeleteEntry(container_, filler), true, "delete filler")) return false;
    model_.tree.files.erase(filler);
    return true;
  }

  // Closes and opens the container, then compares it with the model three ways.
  bool Check(const std::string& when) {
    if (!CloseContainer(container_))
      return Fail(when + ": close failed: " + container_.errorText.utf8_string());
    if (!OpenContainer(container_, path_, kTestPassword))
      return Fail(when + ": reopen failed: " + container_.errorText.utf8_string());
    TreeSnapshot engine;
    if (!ReadContainerTree(container_, "/", &engine)) return Fail(when + ": tree unreadable");
    if (!(engine == model_.tree))
      return Fail(when + ": the container's tree differs from the model.\ncontainer:\n" +
                  Describe(engine) + "model:\n" + Describe(model_.tree));
    DecryptedImage image(container_);
    if (!image.ok()) return Fail(when + ": decrypt failed");
    std::string report;
    if (!image.Clean(&report)) return Fail(when + ": fsck.fat -n complains:\n" + report);
    TreeSnapshot mtools;
    if (!ReadImageTreeWithMtools(image.path(), &mtools, &report)) return Fail(when + ": " + report);
    if (!(mtools == model_.tree))
      return Fail(when + ": mtools sees another tree.\nmtools:\n" + Describe(mtools) + "model:\n" +
                  Describe(model_.tree));
    return true;
  }

  bool Fail(const std::string& what) {
    std::string recent;
    for (size_t i = log_.size() > 8 ? log_.size() - 8 : 0; i < log_.size(); ++i)
      recent += "  " + log_[i] + "\n";
    ADD_FAILURE() << geometry_.name << " seed " << seed_
                  << " failed (replay with VL_RELIABILITY_SEED=" << seed_ << "): " << what
                  << "\nlast operations:\n"
                  << recent;
    return false;
  }

  const FatGeometry& geometry_;
  uint64_t seed_;
  std::mt19937_64 rng_;
  Container container_;
  std::string path_;
  Model model_;
  uint32_t bytesPerCluster_ = 512;
  uint64_t clusters_ = 0;
  std::vector<std::string> log_;
};

class ModelSequenceTest : public ::testing::TestWithParam<FatGeometry> {};

TEST_P(ModelSequenceTest, TreeMatchesModelAndFsckIsClean) {
  const FatGeometry& geometry = GetParam();
  std::vector<uint64_t> seeds;
  if (const uint64_t only = EnvNumber("VL_RELIABILITY_SEED", 0); only != 0) {
    seeds.push_back(only);
  } else {
    for (uint64_t s = 1; s <= EnvNumber("VL_RELIABILITY_SEEDS", 2); ++s) seeds.push_back(s);
  }
  const int sequences = geometry.fatBits == 32 ? 2 : 3;
  const Figures before = g_figures;
  for (uint64_t seed : seeds) {
    SequenceRunner runner(geometry, seed);
    if (!runner.Run(sequences, 30)) break;
  }
  std::printf("[ figures  ] %s: %llu sequences, %llu operations\n", geometry.name,
              static_cast<unsigned long long>(g_figures.sequences - before.sequences),
              static_cast<unsigned long long>(g_figures.operations - before.operations));
}

INSTANTIATE_TEST_SUITE_P(AllFatTypes, ModelSequenceTest,
                         ::testing::Values(kFat12Small, kFat16Small, kFat32Small),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
