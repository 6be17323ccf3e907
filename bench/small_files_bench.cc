// SPDX-License-Identifier: GPL-3.0-or-later
// Many small files: a tree of files of 1 B to 16 KiB in folders of 100, put into a container and
// copied into its mount, against mcopy of the tree into a plain image; a walk of the tree through
// the mount (du) against mdu on that image; copies of the tree out of the mount (cp -r, tar c,
// rsync -a when installed) against the same from the tree on tmpfs; and the growth of a put into
// one folder from 1,000 to 10,000 files. Each round starts from fresh copies of the empty
// container and image; each figure is the fastest of its rounds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_common.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
const std::string kGroup = "small files";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "small_files_bench: %s\n", what.c_str());
  std::exit(2);
}

double Seconds(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  if (RunProgram(argv) != 0) Fail("failed: " + argv[0] + " " + argv[1]);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `count` files of 1 B to 16 KiB (seeded sizes and bytes), `perFolder` to a folder below `root`
// (all in `root` itself when perFolder is 0).
void MakeTree(const std::string& root, int count, int perFolder, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<char> bytes(16384);
  for (int i = 0; i < count; ++i) {
    std::string folder = root;
    if (perFolder > 0) folder += "/folder " + std::to_string(i / perFolder);
    std::filesystem::create_directories(folder);
    const size_t size = 1 + rng() % 16384;
    for (size_t b = 0; b < size; ++b) bytes[b] = static_cast<char>(rng());
    std::FILE* f = std::fopen((folder + "/file " + std::to_string(i) + ".txt").c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, size, f) != size) Fail("cannot write the tree");
    std::fclose(f);
  }
}

struct Best {
  std::vector<double> seconds;
  void Note(size_t i, double s) {
    if (seconds.size() <= i) seconds.resize(i + 1, 1e300);
    seconds[i] = std::min(seconds[i], s);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = SmokeRun(argc, argv);
  const bool fuse = ::access("/dev/fuse", R_OK | W_OK) == 0 && RunProgram({"fusermount3", "-V"}) == 0;
  const bool rsync = RunProgram({"rsync", "--version"}) == 0;
  const int rounds = smoke ? 1 : 3;
  const int files = smoke ? 300 : 10000;
  const int fewInOne = smoke ? 50 : 1000;
  const std::string cli = VL_CLI_PATH;
  ScratchFolder scratch;
  const std::string pw = scratch.File("pw");
  std::FILE* f = std::fopen(pw.c_str(), "w");
  if (f == nullptr) Fail("cannot write the password file");
  std::fputs("bench password\n", f);
  std::fclose(f);
  const std::string tree = scratch.File("tree");
  MakeTree(tree, files, 100, 3);
  const std::string few = scratch.File("few");
  const std::string many = scratch.File("many");
  MakeTree(few, fewInOne, 0, 4);
  MakeTree(many, fewInOne * 10, 0, 5);
  // Room for the tree in one-sector clusters (FAT32 needs at least 65,525 of them).
  const uint64_t imageBytes = (smoke ? 64 : 512) * kMiB;
  const std::string emptyImage = scratch.File("empty.img");
  const std::string emptyContainer = scratch.File("empty.tc");
  if (!MakeFat32Image(emptyImage, imageBytes, 1)) Fail("mkfs.fat failed");
  if (RunProgram({cli, "encrypt", "--format", "tc-lrw", "--password-file", pw, emptyImage,
                  emptyContainer}) != 0)
    Fail("encrypt");
  const std::vector<std::string> open = {"--format", "tc-lrw", "--password-file", pw};
  auto command = [&](const std::string& name, std::vector<std::string> rest) {
    std::vector<std::string> argv = {cli, name};
    argv.insert(argv.end(), open.begin(), open.end());
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
  };
  const std::string image = scratch.File("plain.img");
  const std::string container = scratch.File("c.tc");
  const std::string mnt = scratch.File("mnt");
  const std::string out = scratch.File("out");
  std::filesystem::create_directory(mnt);
  auto fresh = [&] {
    std::filesystem::copy_file(emptyImage, image, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(emptyContainer, container,
                               std::filesystem::copy_options::overwrite_existing);
  };
  enum { kMcopy, kPut, kCpIn, kMdu, kDu, kCpOut, kCpTmpfs, kTarOut, kTarTmpfs, kRsyncOut,
         kRsyncTmpfs, kPutFew, kPutMany };
  Best best;
  for (int round = 0; round < rounds; ++round) {
    fresh();
    best.Note(kMcopy, Seconds({"mcopy", "-s", "-i", image, tree, "::/"}));
    best.Note(kMdu, Seconds({"mdu", "-s", "-i", image, "::/tree"}));
    best.Note(kPut, Seconds(command("put", {container, tree, "/"})));
    fresh();
    best.Note(kPutFew, Seconds(command("put", {container, few, "/"})));
    fresh();
    best.Note(kPutMany, Seconds(command("put", {container, many, "/"})));
    if (!fuse) continue;
    fresh();
    if (RunProgram(command("mount", {container, mnt})) != 0) Fail("mount");
    best.Note(kCpIn, Seconds({"cp", "-r", tree, mnt + "/"}));
    best.Note(kDu, Seconds({"du", "-s", mnt + "/tree"}));
    std::filesystem::remove_all(out);
    best.Note(kCpOut, Seconds({"cp", "-r", mnt + "/tree", out}));
    std::filesystem::remove_all(out);
    best.Note(kCpTmpfs, Seconds({"cp", "-r", tree, out}));
    std::filesystem::remove_all(out);
    best.Note(kTarOut, Seconds({"tar", "cf", "/dev/null", "-C", mnt, "tree"}));
    best.Note(kTarTmpfs, Seconds({"tar", "cf", "/dev/null", "-C", scratch.path(), "tree"}));
    if (rsync) {
      best.Note(kRsyncOut, Seconds({"rsync", "-a", mnt + "/tree", out}));
      std::filesystem::remove_all(out);
      best.Note(kRsyncTmpfs, Seconds({"rsync", "-a", tree, out}));
      std::filesystem::remove_all(out);
    }
    RunProgram({cli, "unmount", mnt});
  }
  const std::vector<double>& s = best.seconds;
  const std::string n = std::to_string(files) + " files";
  PrintFigure(kGroup, "mcopy of " + n + " into a plain image", s[kMcopy], "s");
  PrintFigure(kGroup, "put of " + n, s[kPut], "s");
  PrintTarget(kGroup, "put / mcopy (speed)", s[kMcopy] / s[kPut], true, 0.5);
  PrintFigure(kGroup, "put of " + std::to_string(fewInOne) + " files into one folder", s[kPutFew],
              "s");
  PrintFigure(kGroup, "put of " + std::to_string(fewInOne * 10) + " files into one folder",
              s[kPutMany], "s");
  PrintTarget(kGroup, "put into one folder: growth per x10 files", s[kPutMany] / s[kPutFew], false,
              12);
  if (!fuse) {
    std::fprintf(stderr, "small_files_bench: no /dev/fuse or fusermount3; mount figures left out\n");
    return 0;
  }
  PrintFigure(kGroup, "cp -r of " + n + " into the mount", s[kCpIn], "s");
  PrintTarget(kGroup, "cp -r into the mount / mcopy (speed)", s[kMcopy] / s[kCpIn], true, 0.5);
  PrintFigure(kGroup, "du through the mount", s[kDu], "s");
  PrintFigure(kGroup, "mdu on the plain image", s[kMdu], "s");
  PrintTarget(kGroup, "du through the mount / mdu (speed)", s[kMdu] / s[kDu], true, 0.3);
  PrintTarget(kGroup, "cp -r out of the mount / from tmpfs (speed)", s[kCpTmpfs] / s[kCpOut], true,
              0.3);
  PrintTarget(kGroup, "tar c out of the mount / from tmpfs (speed)", s[kTarTmpfs] / s[kTarOut],
              true, 0.3);
  if (rsync) {
    PrintTarget(kGroup, "rsync -a out of the mount / from tmpfs (speed)",
                s[kRsyncTmpfs] / s[kRsyncOut], true, 0.3);
  } else {
    std::fprintf(stderr, "small_files_bench: rsync is not installed; its row is left out\n");
  }
  return 0;
}
