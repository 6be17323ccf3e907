// SPDX-License-Identifier: GPL-3.0-or-later
// The kill sweep: each change runs on a device that stops taking writes after write N, for every
// N the change makes. What the device then holds passes fsck.exfat -n (no cluster in use marked
// free, no set broken, no cluster under two entries), and every path holds its old contents,
// its new ones, or is absent.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "tests/exfat/seam_helpers.h"
#include "tests/support/fault_device.h"

namespace {

// Cuts each change to a volume short at every one of its writes and checks what is left on the
// device. A Change pairs the engine calls with the same edit on a model tree, so the expected
// result comes from the model and not from the engine. Sweep first runs a change whole to count
// its writes and confirm the model, then repeats it from the same image with the failure one write
// later each time. After each cut the volume is mounted and repaired, checked by fsck.exfat, and
// compared path by path.
constexpr uint32_t kCluster = 4096;

// `run` and `model` must describe the same change. `alsoFor` admits one in-between content, and at
// `alsoPath` alone; left unset, just the old and the new state pass.
struct Change {
  const char* what;
  std::function<FsStatus(FileSystem&)> run;
  std::function<void(ExfatModel&)> model;             // what the change makes of the tree
  std::optional<std::string> alsoFor = std::nullopt;  // a further content allowed at `alsoPath`
  std::string alsoPath = "";
};

// /a.bin is 8292 bytes, two full clusters and 100 bytes of a third, so an append starts inside a
// cluster. In /full the 42 sets fill 42 * 96 = 4032 of 4096 bytes, leaving 64 where a set needs
// 96.
ExfatModel BaseModel() {
  ExfatModel m = {{"/folder/", std::nullopt},
                  {"/empty folder/", std::nullopt},
                  {"/a.bin", ExfatPattern(2 * kCluster + 100, 1)},
                  {"/b.bin", ExfatPattern(kCluster, 2)},
                  {"/full/", std::nullopt}};
  // 42 sets of 3 entries and the end of the cluster: the next set needs a new cluster.
  for (int i = 0; i < 42; ++i)
    m["/full/f" + std::to_string(100 + i)] = std::string(1, char('a' + i % 26));
  return m;
}

// The file is closed even when the write failed, and the earlier error is the one returned. An
// error that first appears at close is reported too.
FsStatus Append(FileSystem& fs, const std::string& path, const std::string& more) {
  std::unique_ptr<FsFile> f;
  FsStatus s = fs.Open(path, kFsOpenWrite, &f);
  if (!s.ok()) return s;
  s = f->Write(f->Size(), more.data(), more.size());
  FsStatus c = f->Close();
  return s.ok() ? c : s;
}

FsStatus Shrink(FileSystem& fs, const std::string& path, uint64_t size) {
  std::unique_ptr<FsFile> f;
  FsStatus s = fs.Open(path, kFsOpenWrite, &f);
  if (!s.ok()) return s;
  s = f->SetSize(size);
  FsStatus c = f->Close();
  return s.ok() ? c : s;
}

// The lambdas capture the contents by value because they outlive this function. Rows that open
// without kFsOpenReplace allow an empty file, since the entry is made or cut at open, before the
// bytes arrive. Rows with kFsOpenReplace allow no such state: the path shows the old contents, or
// nothing if it was new, until the new ones are complete.
std::vector<Change> Changes() {
  const std::string fresh = ExfatPattern(3 * kCluster + 7, 9);
  const std::string more = ExfatPattern(2 * kCluster, 10);
  return {
      {"create (the entry comes at open)",
       [=](FileSystem& fs) { return SeamPut(fs, "/new.bin", fresh); },
       [=](ExfatModel& m) { m["/new.bin"] = fresh; }, std::string(), "/new.bin"},
      {"create by a replacing open",
       [=](FileSystem& fs) { return SeamPut(fs, "/new.bin", fresh, kFsOpenReplace); },
       [=](ExfatModel& m) { m["/new.bin"] = fresh; }},
      {"replace contents",
       [=](FileSystem& fs) { return SeamPut(fs, "/a.bin", fresh, kFsOpenReplace); },
       [=](ExfatModel& m) { m["/a.bin"] = fresh; }},
      {"truncating overwrite", [=](FileSystem& fs) { return SeamPut(fs, "/a.bin", fresh); },
       [=](ExfatModel& m) { m["/a.bin"] = fresh; }, std::string(), "/a.bin"},
      {"append", [=](FileSystem& fs) { return Append(fs, "/a.bin", more); },
       [=](ExfatModel& m) { *m["/a.bin"] += more; }},
      {"shrink", [](FileSystem& fs) { return Shrink(fs, "/a.bin", 10); },
       [](ExfatModel& m) { m["/a.bin"] = m["/a.bin"]->substr(0, 10); }},
      {"remove", [](FileSystem& fs) { return fs.Remove("/a.bin"); },
       [](ExfatModel& m) { m.erase("/a.bin"); }},
      {"rename in its folder",
       [](FileSystem& fs) { return fs.Rename("/a.bin", "/c.bin", RenameMode::kKeep); },
       [](ExfatModel& m) {
         m["/c.bin"] = m["/a.bin"];
         m.erase("/a.bin");
       }},
      {"rename to a longer name",
       [](FileSystem& fs) {
         // 42 characters need three name entries of 15, so the set grows from 3 entries to 5 and
         // cannot be rewritten in its old place.
         return fs.Rename("/a.bin", "/a name of more than fifteen characters.bin",
                          RenameMode::kKeep);
       },
       [](ExfatModel& m) {
         m["/a name of more than fifteen characters.bin"] = m["/a.bin"];
         m.erase("/a.bin");
       }},
      {"move to another folder",
       [](FileSystem& fs) { return fs.Rename("/a.bin", "/folder/a.bin", RenameMode::kKeep); },
       [](ExfatModel& m) {
         m["/folder/a.bin"] = m["/a.bin"];
         m.erase("/a.bin");
       }},
      {"replacing rename",
       [](FileSystem& fs) { return fs.Rename("/b.bin", "/a.bin", RenameMode::kReplace); },
       [](ExfatModel& m) {
         m["/a.bin"] = m["/b.bin"];
         m.erase("/b.bin");
       }},
      {"make folder", [](FileSystem& fs) { return fs.MakeFolder("/folder/new"); },
       [](ExfatModel& m) { m["/folder/new/"] = std::nullopt; }},
      {"remove folder", [](FileSystem& fs) { return fs.Remove("/empty folder"); },
       [](ExfatModel& m) { m.erase("/empty folder/"); }},
      {"grow a full folder", [=](FileSystem& fs) { return SeamPut(fs, "/full/one more", fresh); },
       [=](ExfatModel& m) { m["/full/one more"] = fresh; }, std::string(), "/full/one more"},
  };
}

void Sweep(bool oneFailedWrite);

// A kill after write N: writes N+1 onwards never happen.
TEST(KillSweepTest, EveryWriteLeavesOldOrNewAndAConsistentVolume) { Sweep(false); }

// Write N+1 alone fails and the device works again: the engine writes nothing more (the volume
// turns read-only), so what is left is what a kill would leave.
TEST(KillSweepTest, OneFailedWriteLeavesOldOrNewAndAConsistentVolume) { Sweep(true); }

// The count from the whole run is valid for the cut runs because each one starts from the same
// image and makes the same calls. With 5 writes, n runs from 0 (nothing kept) to 4 (the last one
// lost).
void Sweep(bool oneFailedWrite) {
  ExfatImageFile image(8ull << 20, kCluster);
  ASSERT_TRUE(image.ok()) << image.error();
  const ExfatModel base = BaseModel();
  std::string why;
  ASSERT_TRUE(image.Fill(base, &why)) << why;
  const std::vector<uint8_t> good = LoadImage(image.path());
  const uint64_t sectors = good.size() / kSectorSize;
  const std::string scratch = ScratchPath("vl-exfat-kill") + ".img";

  for (const Change& change : Changes()) {
    SCOPED_TRACE(change.what);
    ExfatModel after = base;
    change.model(after);
    uint32_t writes = 0;
    {
      MemoryDevice memory(good);
      FaultDevice device(&memory);
      auto fs = MountOn(device, sectors);
      ASSERT_TRUE(fs);
      FsStatus s = change.run(*fs);
      ASSERT_TRUE(s.ok()) << s.words();
      ASSERT_TRUE(fs->Unmount().ok());
      // Read after the unmount, so writes made while mounting and unmounting are cut in the sweep
      // as well.
      writes = device.writes();
      ExfatModel got;
      MemoryDevice reread(memory.image());
      auto check = MountOn(reread, sectors, nullptr, true);
      ASSERT_TRUE(check);
      ASSERT_TRUE(SeamTree(*check, &got).ok());
      ASSERT_EQ(ModelDiff(after, got), "") << "without a kill";
    }
    ASSERT_GT(writes, 0u);
    for (uint32_t n = 0; n < writes; ++n) {
      SCOPED_TRACE("writes kept: " + std::to_string(n));
      MemoryDevice memory(good);
      {
        FaultDevice device(&memory);
        device.FailWrite(n + 1, !oneFailedWrite);
        auto fs = MountOn(device, sectors);
        ASSERT_TRUE(fs);
        (void)change.run(*fs);
        (void)fs->Unmount();
      }
      {
        // The next mount for changes mends what an interrupted rename left.
        auto fs = MountOn(memory, sectors);
        ASSERT_TRUE(fs);
        // Mounted on the memory device directly, without the fault layer, so the repair can write.
        // It comes before fsck.exfat, which therefore judges the mended volume.
        EXPECT_FALSE(fs->RepairInterruptions().failed);
        ASSERT_TRUE(fs->Unmount().ok());
      }
      ASSERT_TRUE(StoreImage(scratch, memory.image()));
      ToolResult fsck = RunTool({"fsck.exfat", "-n", scratch});
      EXPECT_EQ(fsck.status, 0) << fsck.output;
      MemoryDevice reread(memory.image());
      FsStatus status;
      auto check = MountOn(reread, sectors, &status, true);
      ASSERT_TRUE(check) << status.words();
      ExfatModel got;
      FsStatus s = SeamTree(*check, &got);
      ASSERT_TRUE(s.ok()) << s.words();
      // Paths found on the volume are included, so a stray name in neither tree is compared with
      // "<absent>" and fails.
      std::set<std::string> paths;
      for (auto& [p, c] : base) paths.insert(p);
      for (auto& [p, c] : after) paths.insert(p);
      for (auto& [p, c] : got) paths.insert(p);
      for (const std::string& p : paths) {
        // Turns a path's state into one string, so that missing, folder and file contents compare
        // alike. Test contents must not equal the two markers.
        auto value = [&](const ExfatModel& m) {
          auto it = m.find(p);
          return it == m.end() ? std::string("<absent>")
                 : it->second  ? *it->second
                               : std::string("<folder>");
        };
        std::string v = value(got);
        // Each path is judged by itself: after a rename to /c.bin is cut short, /a.bin may hold
        // its old bytes or be absent, whatever /c.bin shows.
        bool allowed = v == value(base) || v == value(after) ||
                       (change.alsoFor && p == change.alsoPath && v == *change.alsoFor);
        EXPECT_TRUE(allowed) << p << " holds neither its old nor its new contents (" << v.size()
                             << " bytes)";
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove(scratch, ignored);
}

}  // namespace
