// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the benchmark programs: timing, the result rows the run script gathers into
// one table, scratch space, external tools and keyed contexts.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "volume/crypto_context.h"

// True when the program was started with --smoke (tiny sizes, a few seconds).
bool SmokeRun(int argc, char** argv);

// Seconds of the fastest of `repeats` runs of `work` (noise only ever adds time).
double BestSeconds(int repeats, const std::function<void()>& work);

// The same for several works run in turn within every repeat, so that a change of machine load
// touches all of them alike: the fastest time of each, in the order given.
std::vector<double> BestSecondsInterleaved(int repeats,
                                           const std::vector<std::function<void()>>& works);

// Megabytes (10^6 bytes) per second.
inline double Throughput(uint64_t bytes, double seconds) { return bytes / seconds / 1e6; }

// One row of the table: a figure, its value and unit. Printed tab-separated on standard output.
void PrintFigure(const std::string& group, const std::string& figure, double value,
                 const std::string& unit);
// One target: measured ratio against its limit; prints the row with "met" or "MISSED".
// atLeast: the ratio must be >= limit; otherwise <= limit.
bool PrintTarget(const std::string& group, const std::string& figure, double ratio, bool atLeast,
                 double limit, const std::string& note = "");

// A private folder for big files: $VL_BENCH_DIR, else /dev/shm (memory, so the page cache is the
// disk), else /tmp. Removed with everything in it when the object dies.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a program with an argument vector (no shell), standard output and error discarded,
// MTOOLS_SKIP_CHECK=1 set. Returns the exit status, -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv);
// The same, also giving the child's resource usage (peak memory in ru_maxrss).
int RunProgramWithUsage(const std::vector<std::string>& argv, struct rusage* usage,
                        std::string* output);

// A file of `bytes` pseudo-random bytes (seeded, so runs are comparable).
bool WriteRandomFile(const std::string& path, uint64_t bytes, uint64_t seed);
// true when both files hold the same bytes.
bool SameContents(const std::string& a, const std::string& b);

// A context keyed for `chainId` with pseudo-random keys (its LRW tables built).
std::unique_ptr<CryptoContextHolder> KeyedContext(int chainId, uint64_t seed);

// Makes a container at `containerPath` from the plain FAT image at `imagePath`: a real header for
// `password` and `chainId`, and the data area encrypted only where the image holds data (holes
// stay holes, so a mostly empty 64 GiB volume costs only its tables). The boot sector's OEM
// name becomes MSDOS5.0. false with a message on standard error.
bool MakeSparseContainer(const std::string& imagePath, const std::string& containerPath,
                         const char* password, int chainId);

// mkfs.fat -F 32 with 512-byte sectors and `sectorsPerCluster` on a new sparse image.
bool MakeFat32Image(const std::string& path, uint64_t bytes, int sectorsPerCluster);
