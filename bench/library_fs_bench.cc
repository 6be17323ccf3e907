// SPDX-License-Identifier: GPL-3.0-or-later
// Transfers on NTFS and ext4 volumes (libntfs-3g, libext2fs) against FAT32 of the same size:
// export and import of one large file and of a folder of small files, each through a container
// (AES), the three kinds taking turns within every repeat.
//   ./library_fs_bench [--smoke]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "container/container.h"
#include "container/file_transfer.h"
#include "container/transfer_workflows.h"
#include "container/volume_image.h"

namespace {

const char* const kPassword = "bench password";
constexpr uint64_t kMiB = 1 << 20;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "library_fs_bench: %s\n", what.c_str());
  std::exit(2);
}

struct Kind {
  const char* name;
  bool (*format)(const std::string& image, uint64_t bytes);
};

bool Truncated(const std::string& image, uint64_t bytes) {
  std::error_code ec;
  std::filesystem::remove(image, ec);
  { std::FILE* f = std::fopen(image.c_str(), "wb"); if (f == nullptr) return false; std::fclose(f); }
  std::filesystem::resize_file(image, bytes, ec);
  return !ec;
}

const Kind kKinds[] = {
    {"FAT32", [](const std::string& image, uint64_t bytes) { return MakeFat32Image(image, bytes, 8); }},
    {"NTFS",
     [](const std::string& image, uint64_t bytes) {
       return Truncated(image, bytes) &&
              RunProgram({"mkntfs", "-q", "-F", "-f", "-s", "512", "-c", "4096", image}) == 0;
     }},
    {"ext4",
     [](const std::string& image, uint64_t bytes) {
       return Truncated(image, bytes) &&
              RunProgram({"mke2fs", "-q", "-F", "-t", "ext4", "-E",
                          "lazy_itable_init=1,lazy_journal_init=1", image}) == 0;
     }},
};

std::string ErrorOf(const Container& c) { return std::string(c.errorText.utf8_str()); }

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = SmokeRun(argc, argv);
  const int repeats = smoke ? 1 : 3;
  const uint64_t fileBytes = (smoke ? 16 : 256) * kMiB;
  const int smallFiles = smoke ? 200 : 2000;
  // Room for the file, its copy and the copy's replacement while it is written.
  const uint64_t volumeBytes = fileBytes * 3 + 256 * kMiB;
  ScratchFolder scratch;
  const std::string big = scratch.File("big.bin");
  if (!WriteRandomFile(big, fileBytes, 5)) Fail("cannot write the large file");
  const std::string small = scratch.File("small");
  std::filesystem::create_directories(small + "/D");
  for (int i = 0; i < smallFiles; ++i) {
    const std::string path = small + "/D/file " + std::to_string(i) + ".txt";
    if (!WriteRandomFile(path, 1000 + (i * 37) % 3000, i)) Fail("cannot write the small files");
  }

  std::vector<Container> containers(std::size(kKinds));
  for (size_t k = 0; k < std::size(kKinds); ++k) {
    const std::string image = scratch.File(std::string(kKinds[k].name) + ".img");
    const std::string path = scratch.File(std::string(kKinds[k].name) + ".tc");
    if (!kKinds[k].format(image, volumeBytes)) Fail(std::string("cannot format ") + kKinds[k].name);
    wxString error;
    if (!EncryptImageToContainer(image, path, kPassword, EncryptOptions(), error))
      Fail("encrypt: " + std::string(error.utf8_str()));
    std::filesystem::remove(image);
    if (!OpenContainer(containers[k], path, kPassword)) Fail("open: " + ErrorOf(containers[k]));
    if (!ImportFile(containers[k], big, "/big.bin")) Fail("import: " + ErrorOf(containers[k]));
    TransferCallbacks callbacks;
    if (ImportHostItems(containers[k], {small + "/D"}, "/", ReplaceMode::YesToAll, callbacks).failures != 0)
      Fail("import of the small files: " + ErrorOf(containers[k]));
  }

  struct Work {
    const char* name;
    uint64_t bytes;  // for MB/s; 0: seconds only
    std::function<void(Container&, const std::string& out)> run;
  };
  const std::vector<Work> works = {
      {"export of the large file", fileBytes,
       [&](Container& c, const std::string& out) {
         if (!ExportFile(c, "/big.bin", out + "/big.bin", true)) Fail("export: " + ErrorOf(c));
       }},
      {"import of the large file", fileBytes,
       [&](Container& c, const std::string&) {
         if (!ImportFile(c, big, "/again.bin")) Fail("import: " + ErrorOf(c));
       }},
      {"export of the small files", 0,
       [&](Container& c, const std::string& out) {
         TransferCallbacks callbacks;
         if (ExportItems(c, {{"/D", true}}, out, callbacks, ReplaceMode::YesToAll).failures != 0)
           Fail("export of the small files: " + ErrorOf(c));
       }},
      {"import of the small files", 0,
       [&](Container& c, const std::string&) {
         TransferCallbacks callbacks;
         if (ImportHostItems(c, {small + "/D"}, "/", ReplaceMode::YesToAll, callbacks).failures != 0)
           Fail("import of the small files: " + ErrorOf(c));
       }},
  };
  for (const Work& work : works) {
    std::vector<std::function<void()>> turns;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
      turns.push_back([&, k] {
        const std::string out = scratch.File(std::string("out-") + kKinds[k].name);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        work.run(containers[k], out);
      });
    }
    const std::vector<double> seconds = BestSecondsInterleaved(repeats, turns);
    const std::string group = std::string("library file systems, ") + work.name;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
      if (work.bytes != 0)
        PrintFigure(group, kKinds[k].name, Throughput(work.bytes, seconds[k]), "MB/s");
      else
        PrintFigure(group, kKinds[k].name + std::string(", ") + std::to_string(smallFiles) + " files",
                    seconds[k], "s");
    }
    for (size_t k = 1; k < std::size(kKinds); ++k) {
      PrintTarget(group, std::string(kKinds[k].name) + " / FAT32 (speed)", seconds[0] / seconds[k],
                  true, 0.7);
    }
  }
  for (Container& c : containers) {
    if (!CloseContainer(c)) Fail("close: " + ErrorOf(c));
  }
  return 0;
}
