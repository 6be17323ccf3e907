// SPDX-License-Identifier: GPL-3.0-or-later
// What the rename repair costs each open for changes: one walk over every folder of the volume.
// FAT32 volumes in memory holding N one-cluster files in folders of 500, each walk from a fresh
// mount (an empty cache); prints milliseconds per walk and microseconds per entry, and checks that
// the walk grows linearly with the entries.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_common.h"
#include "fat/chain_repair.h"
#include "fat/mount.h"
#include "tests/fat/engine_helpers.h"
#include "tests/fat/synthetic_volume.h"
#include "tests/support/sparse_device.h"
#include "tests/fat/test_partition.h"

namespace {

// Seconds of the fastest repair walk over a volume of `files` files, or a negative number when
// the volume could not be filled.
double WalkSeconds(uint32_t files) {
  Geometry g;
  g.bits = 32;
  g.clusters = files + 70000;
  g.reserved = 32;
  SparseDevice device(g.totalSectors());
  if (!FormatSynthetic(&device, g)) return -1;
  FatPartition* p = MountTestPartition(&device, 64);
  if (p == nullptr) return -1;
  FatError error = 0;
  for (uint32_t i = 0; i < files; ++i) {
    const std::string folder = "/folder " + std::to_string(i / 500);
    if (i % 500 == 0 && FatMkdir(error, TestPartition(), folder.c_str()) != 0) return -1;
    if (!EngineWriteFile(folder + "/file number " + std::to_string(i) + ".txt", "x")) return -1;
  }
  UnmountPartition(p);
  bool clean = true;
  const double seconds = BestSeconds(9, [&] {
    FatPartition* fresh = MountTestPartition(&device, 64);
    ChainRepair repair;
    clean = clean && RepairInterruptedRenames(fresh, &repair) && repair.removed.empty();
    UnmountPartition(fresh);
  });
  return clean ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = SmokeRun(argc, argv);
  // With entry counts as arguments: the walk time of each, one per line.
  if (argc > 1 && !smoke) {
    for (int i = 1; i < argc; ++i) {
      const uint32_t files = static_cast<uint32_t>(std::atoi(argv[i]));
      std::printf("%u entries: %.3f ms\n", files, WalkSeconds(files) * 1e3);
    }
    return 0;
  }
  const uint32_t small = smoke ? 500 : 2000;
  const uint32_t large = smoke ? 4000 : 32000;
  const std::string group = "rename repair at open";
  const double a = WalkSeconds(small);
  const double b = WalkSeconds(large);
  if (a < 0 || b < 0) {
    std::fprintf(stderr, "the volume could not be filled or the walk failed\n");
    return 1;
  }
  PrintFigure(group, "walk, " + std::to_string(small) + " entries", a * 1e3, "ms");
  PrintFigure(group, "walk, " + std::to_string(large) + " entries", b * 1e3, "ms");
  PrintFigure(group, "per entry, " + std::to_string(large) + " entries", b * 1e6 / large, "us");
  // Linear: the cost per entry of the large volume stays within twice that of the small one.
  const double ratio = (b / large) / (a / small);
  PrintTarget(group, "per-entry cost, large / small", ratio, false, 2.0);
  return 0;
}
