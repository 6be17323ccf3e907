// SPDX-License-Identifier: GPL-3.0-or-later
// Device faults during import, export, delete, rename and make folder. For every k over the
// transfers an operation makes, the k-th read or write fails, either once (a transient error:
// the device is healed before the container closes) or for good (the device is gone: nothing
// more reaches the file, as after a crash at that point). Then:
//  - an operation that reports success has fully happened and fsck.fat -n is clean;
//  - an operation that reports failure has not crashed, the files it did not touch read back
//    exactly after a fresh open, and the engine still imports, reads and deletes;
//  - what fsck.fat finds after a failure is one of the documented states (kTransientDamage,
//  kCrashDamage).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "container/container.h"
#include "container/file_transfer.h"
#include "container/transfer_workflows.h"
#include "fat/allocation_table.h"
#include "fat/path_ops.h"
#include "tests/reliability/reliability_support.h"
#include "volume/xts_cipher_suite.h"
#include "tests/support/container_fat.h"

namespace {

// The volume every case starts from: files the operations leave alone, the file they work on and
// a folder they work in.
const std::map<std::string, std::string>& BaseFiles() {
  static const std::map<std::string, std::string> files = {
      {"/keep/alpha.txt", PatternBytes(3000, 11)},
      {"/keep/beta.bin", PatternBytes(700, 12)},
      {"/keep/deep/gamma.dat", PatternBytes(5200, 13)},
      {"/victim.txt", PatternBytes(2600, 14)},
  };
  return files;
}
const std::string kNewBytes = PatternBytes(4700, 15);

// An operation's result as the sweeps count it: 0 for success, -1 for a reported failure (and
// other numbers for what a check inside the operation found).
int Code(bool succeeded) { return succeeded ? 0 : -1; }

struct Operation {
  const char* name;
  std::function<int(Container&, const std::string& hostScratch)> run;
  std::function<void(TreeSnapshot*)> expectOnSuccess;  // the tree after a successful run
};

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> ops = {
      {"import new",
       [](Container& c, const std::string&) {
         HostFile host(kNewBytes, "vl_fault_in_");
         return Code(ImportFile(c, host.path(), "/dir/new file.bin"));
       },
       [](TreeSnapshot* t) { t->files["/dir/new file.bin"] = kNewBytes; }},
      {"import replace",
       [](Container& c, const std::string&) {
         HostFile host(kNewBytes, "vl_fault_in_");
         return Code(ImportFile(c, host.path(), "/victim.txt"));
       },
       [](TreeSnapshot* t) { t->files["/victim.txt"] = kNewBytes; }},
      {"export",
       [](Container& c, const std::string& host) {
         const int r = Code(ExportFile(c, "/victim.txt", host));
         // Success must mean the right bytes.
         if (r == 0 && ReadHostFile(host) != BaseFiles().at("/victim.txt")) return 99;
         if (r != 0 && HostPathExists(host) && !ReadHostFile(host).empty()) return 98;
         return r;
       },
       [](TreeSnapshot*) {}},
      {"delete",
       [](Container& c, const std::string&) { return Code(DeleteEntry(c, "/victim.txt")); },
       [](TreeSnapshot* t) { t->files.erase("/victim.txt"); }},
      {"rename and move",
       [](Container& c, const std::string&) {
         return Code(RenameEntry(c, "/victim.txt", "/dir/a much longer name than before.txt"));
       },
       [](TreeSnapshot* t) {
         t->files["/dir/a much longer name than before.txt"] = t->files["/victim.txt"];
         t->files.erase("/victim.txt");
       }},
      {"make folder",
       [](Container& c, const std::string&) { return Code(MakeFolder(c, "/dir/sub folder")); },
       [](TreeSnapshot* t) { t->folders.insert("/dir/sub folder"); }},
  };
  return ops;
}

// What fsck.fat -n reports, reduced to kinds of damage.
std::set<std::string> DamageKinds(const ToolResult& fsck) {
  if (fsck.status == 0) return {"clean"};
  const std::string& out = fsck.output;
  std::set<std::string> kinds;
  auto has = [&](const char* text) { return out.find(text) != std::string::npos; };
  if (has("unused clusters") || has("Reclaimed")) kinds.insert("lost clusters");
  if (has("differ")) kinds.insert("FAT copies differ");
  if (has("cluster chain length is >")) kinds.insert("size shorter than chain");
  if (has("Expected a valid '.' entry")) kinds.insert("folder without dot entries");
  if (has("Contains a free cluster")) kinds.insert("entry on freed clusters");
  if (has("share clusters")) kinds.insert("two entries share a chain");
  if (has("Invalid '..' entry")) kinds.insert("'..' names another folder");
  if (has("Free cluster summary wrong")) kinds.insert("FSInfo free count behind");
  if (kinds.empty()) kinds.insert("other: " + out);
  return kinds;
}

// The states a failed operation may leave behind. After a transient fault: clusters that no
// entry owns (a chain allocated, or freed only in part) and table copies that differ (a table
// write reached one copy only). When the device is gone for good the file is as a crash at that
// point left it. A rename whose device stopped on the one write that removes the old short
// entry leaves both names on one chain (a rename adds before it removes, so the entry is never
// lost), the old one marked: the next open for changes removes it, so fsck.fat never sees two
// entries on one chain. A replaced file never shows its new size over old clusters: the new
// contents go to clusters of their own, and the entry switches to them in one write.
const std::set<std::string> kTransientDamage = {"clean", "lost clusters", "FAT copies differ"};
const std::set<std::string> kCrashDamage = {"clean", "lost clusters", "FAT copies differ"};

struct FaultCase {
  const Operation* op;
  bool onWrite;
  bool sticky;
};

class FaultInjectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    image_ = new FatImageFile(12, 2400, 1);
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->MakeFolder("/keep"));
    ASSERT_TRUE(image_->MakeFolder("/keep/deep"));
    ASSERT_TRUE(image_->MakeFolder("/dir"));
    for (const auto& [path, bytes] : BaseFiles()) ASSERT_TRUE(image_->PutFile(path, bytes));
    container_ = new TestContainer(*image_);
    ASSERT_TRUE(container_->ok()) << container_->error();
    pristine_ = LoadImage(container_->path());
  }
  static void TearDownTestSuite() {
    delete container_;
    delete image_;
  }

  static TreeSnapshot BaseTree() {
    TreeSnapshot t;
    t.files = BaseFiles();
    t.folders = {"/keep", "/keep/deep", "/dir"};
    return t;
  }

  // Runs one case with the k-th transfer failing. false when the fault never fired (k is past
  // the operation's last transfer). Records the damage kind of a failed run.
  bool RunCase(const FaultCase& c, uint32_t k, std::map<std::string, int>* damage) {
    const std::string label = std::string(c.op->name) + (c.onWrite ? ", write " : ", read ") +
                              std::to_string(k) + (c.sticky ? " and all later" : " once");
    SCOPED_TRACE(label);
    EXPECT_TRUE(StoreImage(container_->path(), pristine_));
    const std::string host = ScratchPath("vl_fault_out_");
    bool fired = false;
    int result = 0;
    std::string message;
    {
      Container container;
      EXPECT_TRUE(OpenContainer(container, container_->path(), kTestPassword));
      FaultDevice* fault = InsertFaultDevice(container);
      if (fault == nullptr) {
        ADD_FAILURE() << "remount under the fault device failed";
        return false;
      }
      fault->ResetCounters();
      if (c.onWrite)
        fault->FailWrite(k, c.sticky);
      else
        fault->FailRead(k, c.sticky);
      result = c.op->run(container, host);
      message = container.errorText.utf8_string();
      fired = c.onWrite ? fault->writes() >= k : fault->reads() >= k;
      if (!c.sticky) fault->Heal();
      // Closing with a dead device writes nothing more: the file is as a crash left it.
    }
    ::unlink(host.c_str());
    EXPECT_NE(result, 99) << "export reported success with wrong bytes";
    EXPECT_NE(result, 98) << "a failed export left a partial host file";
    if (fired) ++faultsInjected_;

    Container container;
    if (!OpenContainer(container, container_->path(), kTestPassword)) {
      ADD_FAILURE() << "the container no longer opens: " << container.errorText.utf8_string();
      return fired;
    }
    TreeSnapshot tree;
    const bool readable = ReadContainerTree(container, "/", &tree);
    DecryptedImage image(container);
    const ToolResult fsck = RunTool({"fsck.fat", "-n", image.path()});
    if (result == 0) {
      TreeSnapshot expected = BaseTree();
      c.op->expectOnSuccess(&expected);
      EXPECT_TRUE(readable);
      EXPECT_EQ(tree, expected) << "reported success, but the tree is\n" << Describe(tree);
      EXPECT_EQ(fsck.status, 0) << "reported success, but fsck.fat says:\n" << fsck.output;
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_FALSE(message.empty());
      for (const auto& [path, bytes] : BaseFiles()) {
        if (path == "/victim.txt") continue;
        HostFile out("", "vl_fault_keep_");
        EXPECT_TRUE(ExportFile(container, path, out.path(), true)) << path;
        EXPECT_EQ(ReadHostFile(out.path()), bytes) << path << " changed";
      }
      if (std::string(c.op->name) == "export") EXPECT_EQ(tree, BaseTree());
      for (const std::string& kind : DamageKinds(fsck)) {
        ++(*damage)[kind];
        const bool allowed = (c.sticky ? kCrashDamage : kTransientDamage).count(kind) != 0;
        EXPECT_TRUE(allowed) << kind;
      }
    }
    // The engine still works on what the fault left.
    HostFile after("after the fault", "vl_fault_after_");
    EXPECT_TRUE(ImportFile(container, after.path(), "/keep/after.txt"))
        << container.errorText.utf8_string();
    HostFile back("", "vl_fault_back_");
    EXPECT_TRUE(ExportFile(container, "/keep/after.txt", back.path(), true));
    EXPECT_EQ(ReadHostFile(back.path()), "after the fault");
    EXPECT_TRUE(DeleteEntry(container, "/keep/after.txt"));
    return fired;
  }

  void Sweep(bool onWrite, bool sticky) {
    for (const Operation& op : Operations()) {
      std::map<std::string, int> damage;
      uint32_t k = 1;
      for (; k <= 400; ++k)
        if (!RunCase({&op, onWrite, sticky}, k, &damage) || HasFatalFailure()) break;
      std::string kinds;
      for (const auto& [kind, count] : damage) kinds += " " + kind + "=" + std::to_string(count);
      std::printf("[ figures  ] %-16s %s faults k=1..%u%s; failure states:%s\n", op.name,
                  onWrite ? "write" : "read", k - 1, sticky ? " (device gone)" : "", kinds.c_str());
    }
    std::printf("[ figures  ] faults injected so far: %llu\n",
                static_cast<unsigned long long>(faultsInjected_));
  }

  // Runs `op` from the pristine container with the k-th read or write failing; returns its
  // result and what fsck.fat -n says about the container afterwards.
  int RunOnce(const Operation& op, bool onWrite, bool sticky, uint32_t k, ToolResult* fsck) {
    EXPECT_TRUE(StoreImage(container_->path(), pristine_));
    const std::string host = ScratchPath("vl_fault_out_");
    int result = 0;
    {
      Container container;
      EXPECT_TRUE(OpenContainer(container, container_->path(), kTestPassword));
      FaultDevice* fault = InsertFaultDevice(container);
      if (fault == nullptr) return -2;
      fault->ResetCounters();
      if (onWrite)
        fault->FailWrite(k, sticky);
      else
        fault->FailRead(k, sticky);
      result = op.run(container, host);
      if (!sticky) fault->Heal();
    }
    ::unlink(host.c_str());
    Container container;
    EXPECT_TRUE(OpenContainer(container, container_->path(), kTestPassword));
    DecryptedImage image(container);
    *fsck = RunTool({"fsck.fat", "-n", image.path()});
    return result;
  }

  static const Operation& Op(const std::string& name) {
    for (const Operation& op : Operations())
      if (name == op.name) return op;
    throw std::runtime_error(name);
  }

  static FatImageFile* image_;
  static TestContainer* container_;
  static std::vector<uint8_t> pristine_;
  static uint64_t faultsInjected_;
};

FatImageFile* FaultInjectionTest::image_ = nullptr;
TestContainer* FaultInjectionTest::container_ = nullptr;
std::vector<uint8_t> FaultInjectionTest::pristine_;
uint64_t FaultInjectionTest::faultsInjected_ = 0;

TEST_F(FaultInjectionTest, ReadFailsOnce) { Sweep(false, false); }
TEST_F(FaultInjectionTest, WriteFailsOnce) { Sweep(true, false); }
TEST_F(FaultInjectionTest, ReadFailsAndDeviceIsGone) { Sweep(false, true); }
TEST_F(FaultInjectionTest, WriteFailsAndDeviceIsGone) { Sweep(true, true); }

// Regression cases for faults the sweeps found in the engine, each pinned at the transfer where
// it showed.

// A table sector that cannot be read while a chain is freed must fail the delete (or the
// truncating open of an import); a walk that stopped there silently reported success and left the
// rest of the chain allocated to no file.
TEST_F(FaultInjectionTest, ReadFaultWhileFreeingAChainIsReported) {
  for (const char* name : {"delete", "import replace"}) {
    for (uint32_t k = 1; k <= 4; ++k) {
      SCOPED_TRACE(std::string(name) + ", read " + std::to_string(k));
      ToolResult fsck;
      const int result = RunOnce(Op(name), false, false, k, &fsck);
      if (result == 0) EXPECT_EQ(fsck.status, 0) << "success reported, but:\n" << fsck.output;
    }
  }
}

// A make-folder that fails must not leave a folder without its "." and ".." entries: the new
// cluster is written whole before the entry that names it is added.
TEST_F(FaultInjectionTest, FailedMakeFolderLeavesNoBrokenFolder) {
  for (bool onWrite : {false, true}) {
    for (uint32_t k = 1; k <= 5; ++k) {
      SCOPED_TRACE(std::string(onWrite ? "write " : "read ") + std::to_string(k));
      ToolResult fsck;
      RunOnce(Op("make folder"), onWrite, false, k, &fsck);
      EXPECT_EQ(fsck.output.find("Expected a valid '.' entry"), std::string::npos) << fsck.output;
    }
  }
}

// A delete whose writes stop part way must never leave an entry pointing at freed clusters (the
// next allocation would hand them to a second file): folder sectors reach the device before the
// table sectors that free the chain, so the worst case is lost clusters.
TEST_F(FaultInjectionTest, InterruptedDeleteNeverLeavesAnEntryOnFreeClusters) {
  for (uint32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " and all later");
    ToolResult fsck;
    RunOnce(Op("delete"), true, true, k, &fsck);
    EXPECT_EQ(fsck.output.find("Contains a free cluster"), std::string::npos) << fsck.output;
  }
}

// Kills at every write of the operations that change the tree, on all three FAT types: the device
// stops accepting writes at the k-th one, as when the program is killed there. Afterwards every
// file holds its old bytes, its new bytes, or is absent; a renamed entry is under one of its
// names at least and a replaced one under its name, with its old or its new bytes; after the next
// open (for changes, which mends what a rename cut short) no two entries own the same cluster
// (checked by walking the tree and by fsck.fat -n, and the renames' trees read back by mtools);
// what fsck.fat finds is at worst lost clusters or table copies that differ. A move adds its new
// entry set before it removes the old one: a kill between leaves both names on one chain, the old
// one marked, and the sweep counts the opens that removed it.

const std::map<std::string, std::string>& KillBaseFiles() {
  static const std::map<std::string, std::string> files = {
      {"/keep/alpha.txt", PatternBytes(3000, 21)}, {"/keep/deep/gamma.dat", PatternBytes(5200, 22)},
      {"/victim.txt", PatternBytes(2600, 23)},     {"/victim.txt.tmp", PatternBytes(3300, 27)},
      {"/tree/one.txt", PatternBytes(1500, 24)},   {"/tree/sub/two.bin", PatternBytes(700, 25)},
  };
  return files;
}
const std::set<std::string> kKillBaseFolders = {"/keep", "/keep/deep", "/tree", "/tree/sub",
                                                "/dir"};
// The host tree "put" imports: a sector tail, whole sectors, an empty file, a subfolder, and
// enough small files that their entries and last sectors outnumber the cache's pages (so pages
// leave the cache in between, not only at the commits).
const std::map<std::string, std::string>& PutFiles() {
  static const std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> f = {
        {"a.txt", PatternBytes(4700, 31)},
        {"b.bin", PatternBytes(1024, 32)},
        {"c.txt", ""},
        {"sub/d.txt", PatternBytes(600, 33)},
    };
    for (uint32_t i = 0; i < 36; ++i) {
      f["sub/small file " + std::to_string(i) + ".txt"] = PatternBytes(100 + 37 * i, 40 + i);
    }
    return f;
  }();
  return files;
}

struct KillOperation {
  const char* name;
  std::function<int(Container&, const std::string& hostTree)> run;
  std::function<void(TreeSnapshot*)> complete;  // the tree once the operation is done
  const char* moved = nullptr;    // a move: the path it moves, kept under one name at least
  const char* movedTo = nullptr;  // and where it goes
  bool replaces = false;          // movedTo exists before: it is never missing
};

// A rename through the engine that replaces an existing entry, as the mount makes it.
int RenameOver(Container& c, const char* from, const char* to) {
  return c.fileSystem->Rename(from, to, RenameMode::kReplace).ok() ? 0 : -1;
}

void Rename(TreeSnapshot* t, const std::string& from, const std::string& to) {
  t->files[to] = t->files[from];
  t->files.erase(from);
}

int Succeeded(const TransferOutcome& outcome) {
  return outcome.failures == 0 && !outcome.stopped ? 0 : -1;
}

const std::vector<KillOperation>& KillOperations() {
  static const std::string kReplacement = PatternBytes(4700, 26);
  static const std::vector<KillOperation> ops = {
      {"put tree",
       [](Container& c, const std::string& host) {
         return Succeeded(ImportHostItems(c, {host + "/load"}, "/dir/", ReplaceMode::Ask, {}));
       },
       [](TreeSnapshot* t) {
         t->folders.insert({"/dir/load", "/dir/load/sub"});
         for (const auto& [name, bytes] : PutFiles()) t->files["/dir/load/" + name] = bytes;
       }},
      {"replace",
       [](Container& c, const std::string&) {
         HostFile host(kReplacement, "vl_kill_in_");
         return Code(ImportFile(c, host.path(), "/victim.txt"));
       },
       [](TreeSnapshot* t) { t->files["/victim.txt"] = kReplacement; }},
      {"mv file",
       [](Container& c, const std::string&) {
         return Code(RenameEntry(c, "/victim.txt", "/dir/a much longer name than before.txt"));
       },
       [](TreeSnapshot* t) {
         t->files["/dir/a much longer name than before.txt"] = t->files["/victim.txt"];
         t->files.erase("/victim.txt");
       },
       "/victim.txt", "/dir/a much longer name than before.txt"},
      {"mv folder",
       [](Container& c, const std::string&) {
         return Code(RenameEntry(c, "/tree", "/dir/the tree under a long new name"));
       },
       [](TreeSnapshot* t) {
         TreeSnapshot moved;
         for (const auto& [path, bytes] : t->files) {
           moved.files[path.starts_with("/tree/")
                           ? "/dir/the tree under a long new name" + path.substr(5)
                           : path] = bytes;
         }
         for (const std::string& folder : t->folders) {
           moved.folders.insert(folder.starts_with("/tree")
                                    ? "/dir/the tree under a long new name" + folder.substr(5)
                                    : folder);
         }
         *t = moved;
       },
       "/tree", "/dir/the tree under a long new name"},
      {"mv over",
       [](Container& c, const std::string&) { return RenameOver(c, "/victim.txt.tmp", "/victim.txt"); },
       [](TreeSnapshot* t) { Rename(t, "/victim.txt.tmp", "/victim.txt"); }, "/victim.txt.tmp",
       "/victim.txt", true},
      {"mv over from another folder",
       [](Container& c, const std::string&) { return RenameOver(c, "/tree/one.txt", "/victim.txt"); },
       [](TreeSnapshot* t) { Rename(t, "/tree/one.txt", "/victim.txt"); }, "/tree/one.txt",
       "/victim.txt", true},
      {"mv case",
       [](Container& c, const std::string&) {
         return Code(RenameEntry(c, "/victim.txt", "/Victim.TXT"));
       },
       [](TreeSnapshot* t) { Rename(t, "/victim.txt", "/Victim.TXT"); }, "/victim.txt",
       "/Victim.TXT"},
      {"rm -r",
       [](Container& c, const std::string&) {
         return Succeeded(DeleteItems(c, {{"/tree", true}}, {}));
       },
       [](TreeSnapshot* t) {
         std::erase_if(t->files, [](const auto& f) { return f.first.starts_with("/tree/"); });
         std::erase_if(t->folders, [](const std::string& f) { return f.starts_with("/tree"); });
       }},
      {"mkdir",
       [](Container& c, const std::string&) { return Code(MakeFolder(c, "/dir/sub folder")); },
       [](TreeSnapshot* t) { t->folders.insert("/dir/sub folder"); }},
  };
  return ops;
}

// Clusters that two entries of the tree below folder `path` both reach, following every chain.
void CollectOwners(FatPartition* p, const std::string& path, std::map<uint32_t, int>* owners,
                   int depth = 0) {
  FatError error = 0;
  FatDirIterator it;
  if (depth > 32 || FatDirOpen(error, &it, p, path.c_str()) == nullptr) return;
  std::vector<std::string> folders;
  while (it.hasEntry) {
    FatDirEntry entry = it.entry;
    char name[kFatNameSize];
    if (FatDirNext(error, &it, name) != 1) break;
    if (IsDotOrRoot(&entry)) continue;
    uint32_t c = EntryFirstCluster(&entry);
    for (uint32_t steps = 0; IsDataCluster(p, c) && steps <= p->clusterCount; ++steps) {
      ++(*owners)[c];
      c = FatGet(p, c);
    }
    if (EntryAttributes(&entry) & kAttrFolder)
      folders.push_back((path == "/" ? "/" : path + "/") + name);
  }
  FatDirClose(error, &it);
  for (const std::string& folder : folders) CollectOwners(p, folder, owners, depth + 1);
}

int SharedClusters(Container& container) {
  std::map<uint32_t, int> owners;
  CollectOwners(FatPartitionOf(container), "/", &owners);
  int shared = 0;
  for (const auto& [cluster, count] : owners) shared += count > 1;
  return shared;
}

// A FAT geometry, in a container of the LRW generation or (the device is the only difference)
// an XTS-era one (TrueCrypt 7: its derivations are the cheapest of that era).
struct KillCase {
  FatGeometry geometry;
  bool xts;
  const char* name;
};

class KillInvariantTest : public ::testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override {
    // Every trial restores the container and syncs it dozens of times: scratch files go to
    // memory when the system has a memory file system, which keeps the sweep to seconds.
    const char* tmp = std::getenv("TMPDIR");
    savedTmp_ = tmp != nullptr ? std::optional<std::string>(tmp) : std::nullopt;
    struct stat st;
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) {
      ::setenv("TMPDIR", "/dev/shm", 1);
    }
    const FatGeometry& g = GetParam().geometry;
    image_ = std::make_unique<FatImageFile>(g.fatBits, g.totalSectors, g.sectorsPerCluster);
    ASSERT_TRUE(image_->ok()) << image_->error();
    for (const std::string& folder : kKillBaseFolders) ASSERT_TRUE(image_->MakeFolder(folder));
    for (const auto& [path, bytes] : KillBaseFiles()) ASSERT_TRUE(image_->PutFile(path, bytes));
    EncryptOptions options;
    if (GetParam().xts) {
      // A named format and PRF keep the hundreds of opens of a sweep quick.
      options.format = VolumeFormat::kTrueCrypt;
      options.chainId = FindXtsChain("AES");
      options.hash = "sha512";
      open_.format = VolumeFormat::kTrueCrypt;
      open_.prf = "sha512";
    }
    container_ = std::make_unique<TestContainer>(*image_, kTestPassword, options);
    ASSERT_TRUE(container_->ok()) << container_->error();
    pristine_ = LoadImage(container_->path());
    host_ = ScratchPath("vl_kill_host_");
    std::filesystem::create_directories(host_ + "/load/sub");
    for (const auto& [name, bytes] : PutFiles()) {
      std::ofstream(host_ + "/load/" + name, std::ios::binary) << bytes;
    }
  }
  void TearDown() override {
    std::filesystem::remove_all(host_);
    container_.reset();
    image_.reset();
    if (savedTmp_) {
      ::setenv("TMPDIR", savedTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  static TreeSnapshot BaseTree() {
    TreeSnapshot t;
    t.files = KillBaseFiles();
    t.folders = kKillBaseFolders;
    return t;
  }

  struct Tally {
    int trials = 0;
    int survivors = 0;    // the invariant held
    int missing = 0;      // kills after which a name was missing
    int repaired = 0;     // next opens that removed the second name of a move cut short
    int completed = 0;    // the operation had finished before the kill
    int staleDotDot = 0;  // kills that left a moved folder in its old place, ".." already new
  };

  // One kill at write k. false when the operation made fewer than k writes.
  bool KillAt(const KillOperation& op, uint32_t k, Tally* tally) {
    SCOPED_TRACE(std::string(op.name) + ", device gone at write " + std::to_string(k));
    EXPECT_TRUE(StoreImage(container_->path(), pristine_));
    bool fired = false;
    int result = 0;
    {
      Container container;
      EXPECT_TRUE(OpenContainer(container, container_->path(), kTestPassword, open_));
      FaultDevice* fault = InsertFaultDevice(container);
      if (fault == nullptr) {
        ADD_FAILURE() << "remount under the fault device failed";
        return false;
      }
      fault->ResetCounters();
      fault->FailWrite(k, true);
      result = op.run(container, host_);
      fired = fault->writes() >= k;
    }
    if (!fired) return false;
    ++tally->trials;
    const TreeSnapshot before = BaseTree();
    TreeSnapshot after = before;
    op.complete(&after);

    Container container;
    if (!OpenContainer(container, container_->path(), kTestPassword, open_)) {
      ADD_FAILURE() << "the container no longer opens: " << container.errorText.utf8_string();
      return true;
    }
    if (!container.notice.empty()) {
      ++tally->repaired;
      EXPECT_NE(op.moved, nullptr) << container.notice.utf8_string();
      const std::string notice = container.notice.utf8_string();
      EXPECT_NE(notice.find("interrupted rename"), std::string::npos) << notice;
      if (op.moved != nullptr) {
        EXPECT_NE(notice.find(std::string(op.moved) + " was removed"), std::string::npos)
            << notice;
        EXPECT_NE(notice.find(std::string("kept under ") + op.movedTo), std::string::npos)
            << notice;
      }
    }
    TreeSnapshot tree;
    bool ok = ReadContainerTree(container, "/", &tree);
    EXPECT_TRUE(ok) << "the tree cannot be read back:\n" << Describe(tree);
    for (const auto& [path, bytes] : tree.files) {
      auto old = before.files.find(path);
      auto now = after.files.find(path);
      bool fine = (old != before.files.end() && old->second == bytes) ||
                  (now != after.files.end() && now->second == bytes);
      EXPECT_TRUE(fine) << path << " holds " << bytes.size()
                        << " bytes that are neither old nor new";
      ok = ok && fine;
    }
    for (const auto& [path, bytes] : before.files) {
      auto now = after.files.find(path);
      if (now != after.files.end() && now->second == bytes) {
        EXPECT_EQ(tree.files.count(path), 1u) << path << " was not touched, yet it is gone";
        ok = ok && tree.files.count(path) == 1;
      }
    }
    for (const std::string& folder : tree.folders) {
      bool known = before.folders.count(folder) || after.folders.count(folder);
      EXPECT_TRUE(known) << "unexpected folder " << folder;
      ok = ok && known;
    }
    const int shared = SharedClusters(container);
    if (op.moved != nullptr) {
      auto present = [&](const std::string& path) {
        return tree.files.count(path) != 0 || tree.folders.count(path) != 0;
      };
      const bool oldName = present(op.moved);
      const bool newName = present(op.movedTo);
      // A replaced name holding its old bytes: the new ones are still under the source's name.
      const bool replacedStillOld =
          op.replaces && newName && tree.files[op.movedTo] == before.files.at(op.movedTo);
      const bool named =
          (oldName || newName) && (!op.replaces || newName) && (!replacedStillOld || oldName);
      EXPECT_TRUE(named) << op.moved << " -> " << op.movedTo << ": a name is missing\n"
                         << Describe(tree);
      ok = ok && named;
      tally->missing += !named;
    }
    EXPECT_EQ(shared, 0) << "clusters owned by two entries after the next open";
    ok = ok && shared == 0;
    DecryptedImage image(container);
    const ToolResult fsck = RunTool({"fsck.fat", "-n", image.path()});
    if (op.moved != nullptr) {
      // mtools, an independent reader, sees the same tree.
      TreeSnapshot seen;
      std::string report;
      EXPECT_TRUE(ReadImageTreeWithMtools(image.path(), &seen, &report)) << report;
      EXPECT_EQ(seen, tree) << "mtools sees\n" << Describe(seen);
      ok = ok && seen == tree;
    }
    for (const std::string& kind : DamageKinds(fsck)) {
      // A moved folder's ".." names its new parent before the new entry is written.
      const bool staleDotDot = kind == "'..' names another folder" && op.moved != nullptr &&
                               tree.folders.count(op.moved) != 0;
      tally->staleDotDot += staleDotDot;
      bool allowed = kind == "clean" || kind == "lost clusters" || kind == "FAT copies differ" ||
                     kind == "FSInfo free count behind" || staleDotDot;
      EXPECT_TRUE(allowed) << kind;
      ok = ok && allowed;
    }
    if (result == 0) {
      ++tally->completed;
      EXPECT_EQ(tree, after) << "reported success, but the tree is\n" << Describe(tree);
    }
    if (ok) ++tally->survivors;
    return true;
  }

  // Kills at every write of each operation whose name `selected` accepts.
  void Sweep(bool (*selected)(const KillOperation&)) {
    for (const KillOperation& op : KillOperations()) {
      if (selected(op)) SweepOne(op);
    }
  }
  void SweepOne(const KillOperation& op);

  std::optional<std::string> savedTmp_;
  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> container_;
  std::vector<uint8_t> pristine_;
  std::string host_;
  OpenOptions open_;
};

void KillInvariantTest::SweepOne(const KillOperation& op) {
  Tally tally;
  uint32_t k = 1;
  for (; k <= 1000; ++k) {
    if (!KillAt(op, k, &tally) || HasFatalFailure()) break;
  }
  EXPECT_LE(k, 1000u) << op.name << " made more writes than the sweep covers";
  std::printf(
      "[ figures  ] %s %-27s kills at each of %d writes: %d kept the invariant, %d names "
      "missing, %d second names of a move removed by the next open, %d a moved folder's '..' "
      "ahead of its entry\n",
      GetParam().name, op.name, tally.trials, tally.survivors, tally.missing, tally.repaired,
      tally.staleDotDot);
  EXPECT_GT(tally.trials, 0);
  EXPECT_EQ(tally.survivors, tally.trials) << op.name;
  EXPECT_LE(tally.repaired, 1) << op.name << ": more than the one write between the two names";
}

bool IsPut(const KillOperation& op) { return std::string(op.name) == "put tree"; }

// The tree import makes a few hundred writes; the other operations share a second test.
TEST_P(KillInvariantTest, TreeImportLeavesEveryFileNewOrAbsent) { Sweep(IsPut); }
TEST_P(KillInvariantTest, ReplaceMoveDeleteAndMakeFolderKeepOldNewOrAbsent) {
  Sweep([](const KillOperation& op) { return !IsPut(op); });
}

INSTANTIATE_TEST_SUITE_P(AllFatTypes, KillInvariantTest,
                         ::testing::Values(KillCase{kFat12Small, false, "FAT12"},
                                           KillCase{kFat16Small, false, "FAT16"},
                                           KillCase{kFat32Small, false, "FAT32"},
                                           KillCase{kFat12Small, true, "FAT12_XTS"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
