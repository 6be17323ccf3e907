// SPDX-License-Identifier: GPL-3.0-or-later
// How the sector cache's page count affects folder-heavy work on an open container: importing
// many small files into one folder (each new entry scans the folder for its name and alias),
// listing it with sizes, and deleting the files again. Prints milliseconds per page count.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "container/container.h"
#include "container/file_transfer.h"
#include "container/transfer_workflows.h"
#include "container/volume_image.h"
#include "fat/mount.h"
#include "tests/support/fat_images.h"
#include "tests/support/container_fat.h"

namespace {

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 300;
  FatImageFile image(16, 80000, 4, "BENCH");
  if (!image.ok()) {
    std::fprintf(stderr, "mkfs.fat failed: %s\n", image.error().c_str());
    return 1;
  }
  const std::string path = ScratchPath("vl_bench_") + ".tc";
  wxString error;
  if (!EncryptImageToContainer(image.path(), path, "bench", EncryptOptions(), error)) {
    std::fprintf(stderr, "%s\n", error.utf8_string().c_str());
    return 1;
  }
  const std::string host = ScratchPath("vl_bench_src_");
  ::mkdir(host.c_str(), 0700);
  std::vector<std::string> sources;
  for (int i = 0; i < files; ++i) {
    std::string file = host + "/note number " + std::to_string(i) + ".txt";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fprintf(f, "note %d\n", i);
    std::fclose(f);
    sources.push_back(file);
  }

  Container container;
  if (!OpenContainer(container, path, "bench")) return 1;
  std::printf("%d files of a few bytes into one folder of a FAT16 container\n", files);
  std::printf("%6s %12s %12s %12s %12s\n", "pages", "mount ms", "import ms", "list ms",
              "delete ms");
  for (uint32_t pages : {8u, 16u, 32u, 64u, 128u, 256u}) {
    DropFileSystem(container);
    auto start = std::chrono::steady_clock::now();
    FsMountOptions options;
    options.cachePages = pages;
    static_cast<void>(MountFat(*container.device, options, &container.fileSystem));
    double mount = Milliseconds(start);
    const std::string folder = "/p" + std::to_string(pages);
    if (!MakeFolder(container, folder)) {
      std::fprintf(stderr, "%s\n", container.errorText.utf8_string().c_str());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    ImportHostItems(container, sources, folder + "/", ReplaceMode::YesToAll, TransferCallbacks());
    double import = Milliseconds(start);
    start = std::chrono::steady_clock::now();
    FolderSet folders;
    FileMap names;
    if (ListFolder(container, folder + "/", folders, names, true) != FolderRead::kListed) {
      std::fprintf(stderr, "%s\n", container.errorText.utf8_string().c_str());
      return 1;
    }
    double list = Milliseconds(start);
    start = std::chrono::steady_clock::now();
    DeleteItems(container, {{folder, true}}, TransferCallbacks());
    double remove = Milliseconds(start);
    std::printf("%6u %12.1f %12.1f %12.1f %12.1f\n", pages, mount, import, list, remove);
  }
  const bool closed = CloseContainer(container);
  ::unlink(path.c_str());
  for (const std::string& s : sources) ::unlink(s.c_str());
  ::rmdir(host.c_str());
  return closed ? 0 : 1;
}
