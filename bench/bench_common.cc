// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/bench_common.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/secure_buffer.h"
#include "volume/cipher_suite.h"
#include "volume/container_builder.h"
#include "volume/container_device.h"
#include "volume/volume_header.h"

extern char** environ;

namespace {

std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
  }
  const char* path = getenv("PATH");
  env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin");
  env.push_back("MTOOLS_SKIP_CHECK=1");
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

int Spawn(const std::vector<std::string>& argv, struct rusage* usage, std::string* output) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = ToolEnvironment();
  // posix_spawnp looks the program up in the parent's PATH; give it the sbin folders as well.
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (savedPath + ":/usr/sbin:/sbin").c_str(), 1);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr && pipe(pipeFds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  auto argp = Pointers(args);
  auto envp = Pointers(env);
  int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  setenv("PATH", savedPath.c_str(), 1);
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  if (rc != 0) {
    if (pipeFds[0] >= 0) close(pipeFds[0]);
    return -1;
  }
  if (pipeFds[0] >= 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, n);
    close(pipeFds[0]);
  }
  int status = 0;
  struct rusage ignored;
  if (wait4(pid, &status, 0, usage ? usage : &ignored) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool SmokeRun(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) return true;
  }
  return false;
}

double BestSeconds(int repeats, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

std::vector<double> BestSecondsInterleaved(int repeats,
                                           const std::vector<std::function<void()>>& works) {
  std::vector<double> best(works.size(), 1e30);
  for (int r = 0; r < repeats; ++r) {
    for (size_t i = 0; i < works.size(); ++i) best[i] = std::min(best[i], BestSeconds(1, works[i]));
  }
  return best;
}

void PrintFigure(const std::string& group, const std::string& figure, double value,
                 const std::string& unit) {
  std::printf("%s\t%s\t%.3f %s\t\t\n", group.c_str(), figure.c_str(), value, unit.c_str());
  std::fflush(stdout);
}

bool PrintTarget(const std::string& group, const std::string& figure, double ratio, bool atLeast,
                 double limit, const std::string& note) {
  const bool met = atLeast ? ratio >= limit : ratio <= limit;
  std::printf("%s\t%s\t%.3f\t%s %.2f\t%s%s%s\n", group.c_str(), figure.c_str(), ratio,
              atLeast ? ">=" : "<=", limit, met ? "met" : "MISSED", note.empty() ? "" : "  ",
              note.c_str());
  std::fflush(stdout);
  return met;
}

ScratchFolder::ScratchFolder() {
  std::string base;
  if (const char* chosen = getenv("VL_BENCH_DIR"); chosen && *chosen) {
    base = chosen;
  } else if (std::filesystem::is_directory("/dev/shm")) {
    base = "/dev/shm";
  } else {
    base = "/tmp";
  }
  std::string pattern = base + "/vl-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int RunProgram(const std::vector<std::string>& argv) { return Spawn(argv, nullptr, nullptr); }

int RunProgramWithUsage(const std::vector<std::string>& argv, struct rusage* usage,
                        std::string* output) {
  return Spawn(argv, usage, output);
}

bool WriteRandomFile(const std::string& path, uint64_t bytes, uint64_t seed) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> block(1 << 17);
  bool ok = true;
  for (uint64_t done = 0; done < bytes && ok;) {
    for (auto& v : block) v = rng();
    const size_t now = static_cast<size_t>(std::min<uint64_t>(bytes - done, block.size() * 8));
    ok = std::fwrite(block.data(), 1, now, f) == now;
    done += now;
  }
  return std::fclose(f) == 0 && ok;
}

bool SameContents(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa != nullptr && fb != nullptr;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (same) {
    const size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) same = false;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

std::unique_ptr<CryptoContextHolder> KeyedContext(int chainId, uint64_t seed) {
  std::mt19937_64 rng(seed);
  uint8_t keys[96], lrw[16];
  for (auto& b : keys) b = static_cast<uint8_t>(rng());
  for (auto& b : lrw) b = static_cast<uint8_t>(rng());
  auto holder = std::make_unique<CryptoContextHolder>();
  if (!KeyChain(holder->get(), chainId, keys, lrw)) return nullptr;
  return holder;
}

bool MakeFat32Image(const std::string& path, uint64_t bytes, int sectorsPerCluster) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (truncate(path.c_str(), 0) != 0) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fclose(f);
  }
  if (truncate(path.c_str(), static_cast<off_t>(bytes)) != 0) return false;
  return RunProgram({"mkfs.fat", "-F", "32", "-S", "512", "-s", std::to_string(sectorsPerCluster),
                     "-n", "BENCH", path}) == 0;
}

bool MakeSparseContainer(const std::string& imagePath, const std::string& containerPath,
                         const char* password, int chainId) {
  // A one-sector container supplies a genuine header for the password and chain.
  const std::string seedPath = containerPath + ".seed";
  std::vector<uint8_t> sector(512, 0);
  BuildOptions options;
  options.containerPath = seedPath;
  options.outer.password = password;
  options.outer.chainId = chainId;
  options.outer.imageBytes = sector;
  options.overwrite = true;
  std::string error;
  if (!BuildContainer(options, &error)) {
    std::fprintf(stderr, "cannot build the seed container: %s\n", error.c_str());
    return false;
  }
  std::vector<uint8_t> headers(1024, 0);
  {
    FILE* seed = std::fopen(seedPath.c_str(), "rb");
    const bool read = seed != nullptr && std::fread(headers.data(), 1, 512, seed) == 512;
    if (seed) std::fclose(seed);
    std::filesystem::remove(seedPath);
    if (!read) return false;
  }
  const int image = open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (image < 0 || fstat(image, &st) != 0) return false;
  const uint64_t dataBytes = static_cast<uint64_t>(st.st_size) / 512 * 512;
  const int fd = open(containerPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(512 + dataBytes + 1536)) != 0 ||
      pwrite(fd, headers.data(), 512, 0) != 512) {
    std::perror("container");
    return false;
  }
  SecureBuffer decrypted(512);
  const auto keys =
      DecryptVolumeHeader(headers.data(), decrypted.data(), password, std::strlen(password));
  if (keys == nullptr) {
    std::fprintf(stderr, "the seed header does not open\n");
    return false;
  }
  bool ok = true;
  {
    ContainerDevice device(fd, keys->get());
    std::vector<uint8_t> buffer(1 << 20);
    off_t position = 0;
    while (ok) {
      off_t data = lseek(image, position, SEEK_DATA);
      if (data < 0) break;
      off_t hole = lseek(image, data, SEEK_HOLE);
      if (hole < 0) hole = static_cast<off_t>(dataBytes);
      uint64_t from = static_cast<uint64_t>(data) / 512 * 512;
      const uint64_t to =
          std::min<uint64_t>((static_cast<uint64_t>(hole) + 511) / 512 * 512, dataBytes);
      while (from < to && ok) {
        const size_t now = static_cast<size_t>(std::min<uint64_t>(to - from, buffer.size()));
        ok =
            pread(image, buffer.data(), now, static_cast<off_t>(from)) == static_cast<ssize_t>(now);
        if (ok && from == 0) std::memcpy(buffer.data() + 3, "MSDOS5.0", 8);
        ok = ok && device.Write(from / 512, now / 512, buffer.data()) == 0;
        from += now;
      }
      if (to >= dataBytes) break;
      position = static_cast<off_t>(to);
    }
  }
  close(image);
  ok = close(fd) == 0 && ok;
  if (!ok) std::fprintf(stderr, "cannot write the container %s\n", containerPath.c_str());
  return ok;
}
