// SPDX-License-Identifier: GPL-3.0-or-later
// The FUSE mount of vaultlens-cli: sequential write and read of a big file through the mount
// against put and get of the same file, find over a tree of many files through the mount,
// a sequential read of a big file through the mount against mtype of it from a plain image, and
// fio's 4 KiB random reads (psync) in that file through the mount, over all of it and over its
// first and its last stretch (a read far along the file must cost no more than one near its start).
// Needs /dev/fuse and fusermount3; prints nothing but a note without them.
//
// The commands work on one container while a copy of it stays mounted, so that the transfers of
// both can take turns within every round and a change of machine load touches all alike; each
// figure is the fastest of its rounds.
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_common.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
const std::string kGroup = "mount";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "mount_bench: %s\n", what.c_str());
  std::exit(2);
}

// Read IOPS of fio's 4 KiB random reads (psync, one job) in `file` within bytes [offset, offset +
// span), for `runtime` (fio's time text); the best of `rounds` runs.
double RandomReadIops(const std::string& file, uint64_t offset, uint64_t span,
                      const std::string& runtime, int rounds) {
  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    struct rusage usage{};
    std::string output;
    const int status = RunProgramWithUsage(
        {"fio", "--name=random", "--filename=" + file, "--rw=randread", "--bs=4k",
         "--ioengine=psync", "--numjobs=1", "--offset=" + std::to_string(offset),
         "--size=" + std::to_string(span), "--runtime=" + runtime, "--time_based",
         "--minimal"},
        &usage, &output);
    // Terse output: field 8 (counting from 1) is the read IOPS.
    size_t field = 0;
    size_t at = 0;
    for (int i = 1; i < 8 && field != std::string::npos; ++i) {
      field = output.find(';', at);
      at = field + 1;
    }
    if (status != 0 || field == std::string::npos) Fail("fio failed: " + output);
    best = std::max(best, std::strtod(output.c_str() + at, nullptr));
  }
  return best;
}

// A timed work that runs a program and stops the benchmark when it fails.
std::function<void()> Running(std::vector<std::string> argv) {
  return [argv] {
    if (RunProgram(argv) != 0) Fail("failed: " + argv[0] + " " + argv[1]);
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0 || RunProgram({"fusermount3", "-V"}) != 0) {
    std::fprintf(stderr, "mount_bench: no /dev/fuse or fusermount3; nothing measured\n");
    return 0;
  }
  const bool smoke = SmokeRun(argc, argv);
  const int rounds = smoke ? 1 : 5;
  const uint64_t bytes = (smoke ? 8 : 256) * kMiB;
  const int folders = smoke ? 4 : 100;
  const int perFolder = smoke ? 25 : 100;
  const uint64_t randomBytes = (smoke ? 16 : 1024) * kMiB;  // the file fio reads at random
  const uint64_t stretch = (smoke ? 4 : 64) * kMiB;          // its first and last stretch
  const std::string cli = VL_CLI_PATH;
  ScratchFolder scratch;
  const std::string pw = scratch.File("pw");
  const std::string image = scratch.File("plain.img");
  const std::string container = scratch.File("c.tc");
  const std::string mounted = scratch.File("m.tc");
  const std::string big = scratch.File("big.bin");
  const std::string out = scratch.File("out");
  const std::string mnt = scratch.File("mnt");
  std::FILE* f = std::fopen(pw.c_str(), "w");
  if (f == nullptr) Fail("cannot write the password file");
  std::fputs("bench password\n", f);
  std::fclose(f);
  if (RunProgram({"fio", "--version"}) != 0) Fail("fio is not installed (tools/deps.sh)");
  if (!MakeFat32Image(image, bytes * 3 + randomBytes + 64 * kMiB, 8)) Fail("mkfs.fat failed");
  if (RunProgram({cli, "encrypt", "--format", "tc-lrw", "--password-file", pw, image, container}) != 0) Fail("encrypt");
  std::filesystem::remove(image);
  if (!WriteRandomFile(big, bytes, 7)) Fail("cannot write " + big);
  std::filesystem::create_directory(out);
  std::filesystem::create_directory(mnt);
  // A tree of many empty files, put in once.
  const std::string tree = scratch.File("tree");
  for (int d = 0; d < folders; ++d) {
    const std::string folder = tree + "/folder " + std::to_string(d);
    std::filesystem::create_directories(folder);
    for (int i = 0; i < perFolder; ++i)
      std::fclose(std::fopen((folder + "/file " + std::to_string(i) + ".txt").c_str(), "w"));
  }
  const std::vector<std::string> open = {"--format", "tc-lrw", "--password-file", pw};
  auto command = [&](const std::string& name, std::vector<std::string> rest) {
    std::vector<std::string> argv = {cli, name};
    argv.insert(argv.end(), open.begin(), open.end());
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
  };
  if (RunProgram(command("put", {container, tree, "/"})) != 0) Fail("put of the tree");
  // Every timed put and copy into the mount replaces a file of the same size.
  const std::string written = scratch.File("written.bin");
  std::filesystem::create_hard_link(big, written);
  if (RunProgram(command("put", {container, big, written, "/"})) != 0) Fail("put of " + big);
  const std::string random = scratch.File("random.bin");
  if (!WriteRandomFile(random, randomBytes, 9)) Fail("cannot write " + random);
  if (RunProgram(command("put", {container, random, "/"})) != 0) Fail("put of " + random);
  // The same file in a plain image, for mtype's sequential read beside the mount's.
  const std::string plain = scratch.File("random.img");
  if (!MakeFat32Image(plain, randomBytes + 64 * kMiB, smoke ? 1 : 8)) Fail("mkfs.fat failed");
  if (RunProgram({"mcopy", "-i", plain, random, "::/random.bin"}) != 0) Fail("mcopy of " + random);
  std::filesystem::remove(random);
  std::filesystem::copy_file(container, mounted);
  if (RunProgram(command("rm", {container, "/written.bin"})) != 0) Fail("rm");
  if (RunProgram(command("mount", {mounted, mnt})) != 0) Fail("mount");

  const std::vector<double> best = BestSecondsInterleaved(
      rounds, {Running(command("put", {"--replace=all", container, big, "/"})),
               Running(command("get", {"--replace=all", container, "/big.bin", out})),
               Running({"cp", big, mnt + "/written.bin"}),
               Running({"cp", mnt + "/big.bin", out + "/read.bin"}), Running({"find", mnt})});
  const std::vector<double> sequential = BestSecondsInterleaved(
      rounds, {Running({"cat", mnt + "/random.bin"}), Running({"mtype", "-i", plain, "::/random.bin"})});
  std::filesystem::remove(plain);
  const std::string runtime = smoke ? "300ms" : "3s";
  const int fioRounds = smoke ? 1 : 3;
  const std::string target = mnt + "/random.bin";
  const double iops = RandomReadIops(target, 0, randomBytes, runtime, fioRounds);
  const double iopsFirst = RandomReadIops(target, 0, stretch, runtime, fioRounds);
  const double iopsLast =
      RandomReadIops(target, randomBytes - stretch, stretch, runtime, fioRounds);
  RunProgram({cli, "unmount", mnt});
  const double put = best[0], get = best[1], write = best[2], read = best[3], find = best[4];

  PrintFigure(kGroup, "put " + std::to_string(bytes / kMiB) + " MiB", Throughput(bytes, put),
              "MB/s");
  PrintFigure(kGroup, "cp into the mount", Throughput(bytes, write), "MB/s");
  PrintFigure(kGroup, "get " + std::to_string(bytes / kMiB) + " MiB", Throughput(bytes, get),
              "MB/s");
  PrintFigure(kGroup, "cp out of the mount", Throughput(bytes, read), "MB/s");
  PrintFigure(kGroup, "find over " + std::to_string(folders * perFolder) + " files", find, "s");
  const std::string randomName = std::to_string(randomBytes / kMiB) + " MiB file";
  PrintFigure(kGroup, "fio 4 KiB random reads, " + randomName, iops, "IOPS");
  PrintFigure(kGroup, "fio 4 KiB random reads, first " + std::to_string(stretch / kMiB) + " MiB",
              iopsFirst, "IOPS");
  PrintFigure(kGroup, "fio 4 KiB random reads, last " + std::to_string(stretch / kMiB) + " MiB",
              iopsLast, "IOPS");
  PrintFigure(kGroup, "sequential read of the " + randomName + " through the mount (cat)",
              Throughput(randomBytes, sequential[0]), "MB/s");
  PrintFigure(kGroup, "mtype of it from a plain image", Throughput(randomBytes, sequential[1]),
              "MB/s");
  PrintTarget(kGroup, "write through the mount / put", put / write, true, 0.8);
  PrintTarget(kGroup, "read through the mount / get", get / read, true, 0.8);
  PrintTarget(kGroup, "find over the files / 1 s", find / 1.0, false, 1.0);
  PrintTarget(kGroup, "sequential read through the mount / mtype (speed)",
              sequential[1] / sequential[0], true, 0.5);
  PrintTarget(kGroup, "random 4 KiB reads / 20,000 IOPS", iops / 20000, true, 1.0);
  PrintTarget(kGroup, "random reads in the last stretch / the first", iopsLast / iopsFirst, true,
              0.8);
  return 0;
}
