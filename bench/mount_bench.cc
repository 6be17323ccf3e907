// The FUSE mount of vaultlens-cli: sequential write and read of a big file through the mount
// against put and get of the same file, and find over a tree of many files through the mount.
// Needs /dev/fuse and fusermount3; prints nothing but a note without them.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

double Seconds(const std::vector<std::string>& argv) {
  auto start = std::chrono::steady_clock::now();
  if (RunProgram(argv) != 0) Fail("failed: " + argv[0] + " " + argv[1]);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0 || RunProgram({"fusermount3", "-V"}) != 0) {
    std::fprintf(stderr, "mount_bench: no /dev/fuse or fusermount3; nothing measured\n");
    return 0;
  }
  const bool smoke = SmokeRun(argc, argv);
  const uint64_t bytes = (smoke ? 8 : 256) * kMiB;
  const int folders = smoke ? 4 : 100;
  const int perFolder = smoke ? 25 : 100;
  const std::string cli = VL_CLI_PATH;
  ScratchFolder scratch;
  const std::string pw = scratch.File("pw");
  const std::string image = scratch.File("plain.img");
  const std::string container = scratch.File("c.tc");
  const std::string big = scratch.File("big.bin");
  const std::string out = scratch.File("out");
  const std::string mnt = scratch.File("mnt");
  std::FILE* f = std::fopen(pw.c_str(), "w");
  if (f == nullptr) Fail("cannot write the password file");
  std::fputs("bench password\n", f);
  std::fclose(f);
  if (!MakeFat32Image(image, bytes * 3 + 64 * kMiB, 8)) Fail("mkfs.fat failed");
  if (RunProgram({cli, "encrypt", "--password-file", pw, image, container}) != 0) Fail("encrypt");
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

  const double put = Seconds(command("put", {"--replace=all", container, big, "/"}));
  const double get = Seconds(command("get", {"--replace=all", container, "/big.bin", out}));
  std::filesystem::remove(out + "/big.bin");
  if (RunProgram(command("mount", {container, mnt})) != 0) Fail("mount");
  const double write = Seconds({"cp", big, mnt + "/written.bin"});
  const double read = Seconds({"cp", mnt + "/big.bin", out + "/big.bin"});
  const double find = Seconds({"find", mnt});
  RunProgram({cli, "unmount", mnt});

  PrintFigure(kGroup, "put " + std::to_string(bytes / kMiB) + " MiB", Throughput(bytes, put),
              "MB/s");
  PrintFigure(kGroup, "cp into the mount", Throughput(bytes, write), "MB/s");
  PrintFigure(kGroup, "get " + std::to_string(bytes / kMiB) + " MiB", Throughput(bytes, get),
              "MB/s");
  PrintFigure(kGroup, "cp out of the mount", Throughput(bytes, read), "MB/s");
  PrintFigure(kGroup, "find over " + std::to_string(folders * perFolder) + " files", find, "s");
  PrintTarget(kGroup, "write through the mount / put", put / write, true, 0.8);
  PrintTarget(kGroup, "read through the mount / get", get / read, true, 0.8);
  PrintTarget(kGroup, "find over the files / 1 s", find / 1.0, false, 1.0);
  return 0;
}
