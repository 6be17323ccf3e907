// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one big transfer in a process of its own, so its parent reads the peak resident memory
// from the child's resource usage: peak_memory_bench export|import CONTAINER PASSWORD HOST OUT.
// export copies /BIG.BIN to OUT; import copies HOST to /IN.BIN. Prints the resident size after
// the open, in KiB.
#include <cstdio>
#include <cstring>
#include <string>

#include "container/container.h"
#include "container/file_transfer.h"

namespace {

long ResidentKib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atol(line + 6);
  }
  std::fclose(status);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string mode = argv[1];
  Container container;
  if (!OpenContainer(container, argv[2], argv[3])) return 3;
  std::printf("%ld\n", ResidentKib());
  bool moved = mode == "export" ? ExportFile(container, "/BIG.BIN", argv[5], /*replace=*/true)
                                : ImportFile(container, argv[4], "/IN.BIN");
  if (!CloseContainer(container)) moved = false;
  return moved ? 0 : 4;
}
