// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT beside FAT32 through the container: export and import of one large file (256 MiB) and
// of a folder of 2,000 small files, each volume formatted by its own tool with 4 KiB clusters,
// the four transfers taking turns within every repeat. The targets: every exFAT figure at least
// 0.9 of FAT32's.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "container/container.h"
#include "container/file_transfer.h"
#include "container/transfer_workflows.h"
#include "container/volume_image.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
const char* const kPassword = "bench password";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "exfat_bench: %s\n", what.c_str());
  std::exit(2);
}

struct Kind {
  const char* name;
  bool exfat;
};

// A container of `bytes` holding an empty volume of the kind.
std::string MakeContainer(const ScratchFolder& scratch, const Kind& kind, uint64_t bytes) {
  const std::string image = scratch.File(std::string(kind.name) + ".img");
  if (kind.exfat) {
    FILE* f = std::fopen(image.c_str(), "wb");
    if (f == nullptr) Fail("cannot make " + image);
    std::fclose(f);
    std::filesystem::resize_file(image, bytes);
    if (RunProgram({"mkfs.exfat", "--cluster-size=4096", image}) != 0) Fail("mkfs.exfat");
  } else if (!MakeFat32Image(image, bytes, 8)) {
    Fail("mkfs.fat");
  }
  const std::string path = scratch.File(std::string(kind.name) + ".tc");
  wxString error;
  if (!EncryptImageToContainer(image, path, kPassword, EncryptOptions(), error)) {
    Fail("container of " + image + ": " + std::string(error.utf8_str()));
  }
  std::filesystem::remove(image);
  return path;
}

struct Figures {
  double exportMbs = 0, importMbs = 0, exportSmall = 0, importSmall = 0;
};

// One container of the kind, open, and the four transfers on it.
struct Subject {
  Container container;
  std::string path;
  int round = 0;
  std::vector<std::function<void()>> works;
};

// Both kinds take turns within every repeat, so that a change of machine load (or of the page
// cache the scratch space lives in) touches both alike.
std::vector<Figures> Measure(const ScratchFolder& scratch, const std::vector<Kind>& kinds,
                             uint64_t fileBytes, int smallCount, int repeats) {
  const std::string host = scratch.File("in.bin");
  if (!WriteRandomFile(host, fileBytes, 11)) Fail("host file");
  const std::string smallHost = scratch.File("D");
  std::filesystem::create_directory(smallHost);
  for (int i = 0; i < smallCount; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "/small file %05d.txt", i);
    FILE* f = std::fopen((smallHost + name).c_str(), "wb");
    if (f == nullptr) Fail("small files");
    std::fprintf(f, "%0*d", 100 + i % 3000, i);
    std::fclose(f);
  }
  std::vector<std::unique_ptr<Subject>> subjects;
  std::vector<std::function<void()>> works;
  for (const Kind& kind : kinds) {
    auto subject = std::make_unique<Subject>();
    Subject* s = subject.get();
    s->path = MakeContainer(scratch, kind, fileBytes * 3 + 256 * kMiB);
    if (!OpenContainer(s->container, s->path, kPassword)) Fail("open " + s->path);
    const std::string out = scratch.File(std::string(kind.name) + "-out.bin");
    const std::string smallOut = scratch.File(std::string(kind.name) + "-small");
    works.push_back([s, host] {
      if (!ImportFile(s->container, host, "/IN.BIN")) Fail("import");
    });
    works.push_back([s, out] {
      if (!ExportFile(s->container, "/IN.BIN", out, /*replace=*/true)) Fail("export");
    });
    works.push_back([s, smallHost] {
      const std::string folder = "/round" + std::to_string(++s->round);
      if (!MakeFolder(s->container, folder)) Fail("mkdir");
      TransferOutcome o = ImportHostItems(s->container, {smallHost}, folder + "/",
                                          ReplaceMode::YesToAll, TransferCallbacks{});
      if (o.failures != 0) Fail("small import");
    });
    works.push_back([s, smallOut] {
      std::filesystem::remove_all(smallOut);
      std::filesystem::create_directory(smallOut);
      TransferOutcome o = ExportItems(s->container, {{"/round1/D", true}}, smallOut,
                                      TransferCallbacks{}, ReplaceMode::YesToAll);
      if (o.failures != 0) Fail("small export");
    });
    subjects.push_back(std::move(subject));
  }
  const std::vector<double> best = BestSecondsInterleaved(repeats, works);
  std::vector<Figures> figures;
  for (size_t k = 0; k < subjects.size(); ++k) {
    const std::string out = scratch.File(std::string(kinds[k].name) + "-out.bin");
    if (!SameContents(host, out)) Fail("exported file differs");
    if (!CloseContainer(subjects[k]->container)) Fail("close");
    std::filesystem::remove(subjects[k]->path);
    std::filesystem::remove(out);
    std::filesystem::remove_all(scratch.File(std::string(kinds[k].name) + "-small"));
    Figures f;
    f.importMbs = Throughput(fileBytes, best[4 * k]);
    f.exportMbs = Throughput(fileBytes, best[4 * k + 1]);
    f.importSmall = smallCount / best[4 * k + 2];
    f.exportSmall = smallCount / best[4 * k + 3];
    figures.push_back(f);
  }
  std::filesystem::remove_all(smallHost);
  std::filesystem::remove(host);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = SmokeRun(argc, argv);
  const uint64_t fileBytes = (smoke ? 16 : 256) * kMiB;
  const int smallCount = smoke ? 200 : 2000;
  const int repeats = smoke ? 1 : 5;
  ScratchFolder scratch;
  const std::vector<Figures> both =
      Measure(scratch, {{"FAT32", false}, {"exFAT", true}}, fileBytes, smallCount, repeats);
  const Figures& fat = both[0];
  const Figures& exfat = both[1];
  const std::string group = "exFAT beside FAT32, 4 KiB clusters";
  const std::string size = std::to_string(fileBytes / kMiB) + " MiB";
  const std::string count = std::to_string(smallCount) + " small files";
  PrintFigure(group, "FAT32 ImportFile " + size, fat.importMbs, "MB/s");
  PrintFigure(group, "exFAT ImportFile " + size, exfat.importMbs, "MB/s");
  PrintFigure(group, "FAT32 ExportFile " + size, fat.exportMbs, "MB/s");
  PrintFigure(group, "exFAT ExportFile " + size, exfat.exportMbs, "MB/s");
  PrintFigure(group, "FAT32 import of " + count, fat.importSmall, "files/s");
  PrintFigure(group, "exFAT import of " + count, exfat.importSmall, "files/s");
  PrintFigure(group, "FAT32 export of " + count, fat.exportSmall, "files/s");
  PrintFigure(group, "exFAT export of " + count, exfat.exportSmall, "files/s");
  PrintTarget(group, "ImportFile " + size + ", exFAT / FAT32", exfat.importMbs / fat.importMbs,
              true, 0.9);
  PrintTarget(group, "ExportFile " + size + ", exFAT / FAT32", exfat.exportMbs / fat.exportMbs,
              true, 0.9);
  PrintTarget(group, "import of " + count + ", exFAT / FAT32", exfat.importSmall / fat.importSmall,
              true, 0.9);
  PrintTarget(group, "export of " + count + ", exFAT / FAT32", exfat.exportSmall / fat.exportSmall,
              true, 0.9);
  return 0;
}
