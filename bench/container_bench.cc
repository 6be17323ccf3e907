// SPDX-License-Identifier: GPL-3.0-or-later
// Container operations: export and import through FAT32 containers beside cp and mcopy (table
// item 2), folder listings with sizes (item 4), the export of a folder of many small files,
// opening a large sparse container against the decryption of its allocation table (item 5) and
// peak memory of big transfers (item 6).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "container/container.h"
#include "container/file_transfer.h"
#include "container/transfer_workflows.h"
#include "fat/partition.h"
#include "volume/cipher_suite.h"
#include "volume/lrw_transform.h"
#include "volume/pbkdf2.h"
#include "volume/sector_device.h"
#include "volume/volume_header.h"
#include "tests/support/container_fat.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
const char* const kPassword = "bench password";

struct Settings {
  bool smoke;
  int repeats;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "container_bench: %s\n", what.c_str());
  std::exit(2);
}

std::string ErrorOf(const Container& container) {
  return std::string(container.errorText.utf8_str());
}

void Open(Container& container, const std::string& path) {
  if (!OpenContainer(container, path, kPassword)) {
    Fail("cannot open " + path + ": " + ErrorOf(container));
  }
}

// LrwTransform over `bytes` in 64 KiB calls (as the device makes them) with a context keyed for
// `chain`.
void LrwPass(CryptoContext* context, int direction, uint64_t bytes) {
  static std::vector<uint8_t> in(kMiB, 0x3C), out(kMiB);
  for (uint64_t done = 0; done < bytes; done += kMiB)
    for (size_t at = 0; at < kMiB; at += 65536)
      LrwTransform(context, direction, &in[at], &out[at], 65536, (done + at) / 16 + 1);
}

// A FAT32 image (sparse) holding each of `hostFiles` under its name in the root folder.
void ImageWithFiles(const std::string& image, uint64_t bytes, int sectorsPerCluster,
                    const std::vector<std::pair<std::string, std::string>>& hostFiles) {
  if (!MakeFat32Image(image, bytes, sectorsPerCluster)) Fail("mkfs.fat failed on " + image);
  for (const auto& [hostFile, name] : hostFiles) {
    if (RunProgram({"mcopy", "-i", image, hostFile, "::/" + name}) != 0) Fail("mcopy into image");
  }
}

// MB/s of one chain's transfers.
struct Transfers {
  double exportMbs;
  double importMbs;
};

// Export and import of one file through a container of `chain`, beside the transform alone over
// as many bytes. The chains other than AES are far slower than the host copy, so their ratios
// come from a smaller file. `aes` holds AES's transfers of the same run (chain 0 comes first),
// whose cipher work is next to nothing: what the rest of a transfer costs.
Transfers ChainTransferFigures(const Settings& s, const ScratchFolder& scratch,
                               const std::string& size, const std::string& image, int chain,
                               const std::string& host, const std::string& name,
                               uint64_t fileBytes, double cp, double mcopy, const Transfers& aes) {
  const std::string out = scratch.File("out.bin");
  const std::string group =
      "transfer " + size + ", chain " + std::to_string(chain) + " " + kCipherChains[chain].name;
  const std::string path = scratch.File("transfer.tc");
  if (!MakeSparseContainer(image, path, kPassword, chain)) Fail("container for " + group);
  Container container;
  Open(container, path);
  // The transform alone and the transfers take turns, so load changes touch all alike.
  auto keyed = KeyedContext(chain, 77 + chain);
  const uint64_t lrwBytes = (fileBytes + kMiB - 1) / kMiB * kMiB;
  // The small files of the slow chains take a few more turns to settle.
  const int repeats = chain == 0 || s.smoke ? s.repeats : s.repeats + 2;
  const auto best = BestSecondsInterleaved(
      repeats, {[&] { LrwPass(keyed->get(), kDecrypt, lrwBytes); },
                  [&] {
                    if (!ExportFile(container, "/" + name, out, /*replace=*/true))
                      Fail("export failed: " + ErrorOf(container));
                  },
                  [&] { LrwPass(keyed->get(), kEncrypt, lrwBytes); },
                  [&] {
                    if (!ImportFile(container, host, "/IN.BIN"))
                      Fail("import failed: " + ErrorOf(container));
                  }});
  const double lrwDecrypt = Throughput(lrwBytes, best[0]);
  const double exportMbs = Throughput(fileBytes, best[1]);
  const double lrwEncrypt = Throughput(lrwBytes, best[2]);
  const double importMbs = Throughput(fileBytes, best[3]);
  if (!SameContents(host, out)) Fail("exported file differs");
  if (!ExportFile(container, "/IN.BIN", out, /*replace=*/true) || !SameContents(host, out)) {
    Fail("imported file differs");
  }
  if (!CloseContainer(container)) Fail("CloseContainer");
  std::filesystem::remove(path);
  std::filesystem::remove(out);
  PrintFigure(group, "file size", static_cast<double>(fileBytes / kMiB), "MiB");
  PrintFigure(group, "LrwTransform decrypt", lrwDecrypt, "MB/s");
  PrintFigure(group, "LrwTransform encrypt", lrwEncrypt, "MB/s");
  PrintFigure(group, "ExportFile", exportMbs, "MB/s");
  PrintFigure(group, "ImportFile", importMbs, "MB/s");
  PrintFigure(group, "ExportFile / cp", exportMbs / cp, "ratio");
  if (chain == 0) {
    // AES outruns the host copy: the peer is mcopy, and the transform ratios are for reading.
    PrintFigure(group, "ExportFile / LRW decrypt", exportMbs / lrwDecrypt, "ratio");
    PrintFigure(group, "ImportFile / LRW encrypt", importMbs / lrwEncrypt, "ratio");
    PrintTarget(group, "ExportFile / mcopy", exportMbs / mcopy, true, 0.9);
  } else {
    PrintTarget(group, "ExportFile / LRW decrypt", exportMbs / lrwDecrypt, true, 0.85);
    PrintTarget(group, "ImportFile / LRW encrypt", importMbs / lrwEncrypt, true, 0.85);
    // The transfers run the cipher and the file work one after the other, so the ratio can
    // reach at best 1 / (1 + LRW / AES transfer), the cipher time plus AES's transfer time.
    PrintFigure(group, "ExportFile / LRW decrypt, serial ceiling",
                1 / (1 + lrwDecrypt / aes.exportMbs), "ratio");
    PrintFigure(group, "ImportFile / LRW encrypt, serial ceiling",
                1 / (1 + lrwEncrypt / aes.importMbs), "ratio");
  }
  return {exportMbs, importMbs};
}

void TransferFigures(const Settings& s, const ScratchFolder& scratch) {
  const uint64_t fileBytes = s.smoke ? 4 * kMiB : 256 * kMiB;
  const uint64_t slowBytes = s.smoke ? 2 * kMiB : 32 * kMiB;
  const std::string host = scratch.File("big.bin");
  const std::string slowHost = scratch.File("mid.bin");
  const std::string out = scratch.File("out.bin");
  if (!WriteRandomFile(host, fileBytes, 256)) Fail("cannot write " + host);
  if (!WriteRandomFile(slowHost, slowBytes, 257)) Fail("cannot write " + slowHost);
  const std::vector<int> chains =
      s.smoke ? std::vector<int>{0, 1, 7} : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

  const double cp = Throughput(fileBytes, BestSeconds(s.repeats, [&] {
                                 if (RunProgram({"cp", host, out}) != 0) Fail("cp");
                               }));
  PrintFigure("transfer", "cp of the file (I/O ceiling)", cp, "MB/s");

  for (int sectorsPerCluster : {8, 64}) {
    const uint64_t clusterBytes = 512u * sectorsPerCluster;
    const std::string size = std::to_string(clusterBytes / 1024) + " KiB clusters";
    // FAT32 needs at least 65525 clusters. Room for both files and two copies of the larger:
    // the imported file and the next import's new copy, which is written in full before the
    // old one is released.
    const uint64_t imageBytes =
        std::max(3 * fileBytes + slowBytes + 64 * kMiB, 66000 * clusterBytes + 16 * kMiB) /
        kMiB * kMiB;
    const std::string image = scratch.File("plain.img");
    ImageWithFiles(image, imageBytes, sectorsPerCluster, {{host, "BIG.BIN"}, {slowHost, "MID.BIN"}});

    std::filesystem::remove(out);
    const double mcopy = Throughput(fileBytes, BestSeconds(s.repeats, [&] {
                                      std::filesystem::remove(out);
                                      if (RunProgram({"mcopy", "-i", image, "::/BIG.BIN", out}))
                                        Fail("mcopy out of the image");
                                    }));
    if (!SameContents(host, out)) Fail("mcopy copy differs");
    std::filesystem::remove(out);
    PrintFigure("transfer " + size, "mcopy from the plain image (peer)", mcopy, "MB/s");

    Transfers aes{};
    for (int chain : chains) {
      if (chain == 0) {
        aes = ChainTransferFigures(s, scratch, size, image, chain, host, "BIG.BIN", fileBytes, cp,
                                   mcopy, aes);
      } else {
        ChainTransferFigures(s, scratch, size, image, chain, slowHost, "MID.BIN", slowBytes, cp,
                             mcopy, aes);
      }
    }
    std::filesystem::remove(image);
  }
  std::filesystem::remove(host);
  std::filesystem::remove(slowHost);
}

// A container at scratch/list.tc whose folder /D holds `count` small files F0000000.TXT ...
std::string ContainerWithSmallFiles(const ScratchFolder& scratch, int count) {
  const std::string folder = scratch.File("D");
  std::filesystem::create_directory(folder);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/F%07d.TXT", i);
    FILE* f = std::fopen((folder + name).c_str(), "wb");
    if (f == nullptr) Fail("cannot write the small files");
    std::fprintf(f, "%d", i);
    std::fclose(f);
  }
  const std::string image = scratch.File("list.img");
  if (!MakeFat32Image(image, 300 * kMiB, 8)) Fail("mkfs.fat for the small files");
  if (RunProgram({"mcopy", "-s", "-i", image, folder, "::/"}) != 0) Fail("mcopy -s");
  std::filesystem::remove_all(folder);
  const std::string path = scratch.File("list.tc");
  if (!MakeSparseContainer(image, path, kPassword, 0)) Fail("container with small files");
  std::filesystem::remove(image);
  return path;
}

void ListingFigures(const Settings& s, const ScratchFolder& scratch) {
  const std::vector<int> counts =
      s.smoke ? std::vector<int>{100, 1000, 2000} : std::vector<int>{1000, 10000, 20000};
  std::vector<double> seconds;
  for (int count : counts) {
    const std::string path = ContainerWithSmallFiles(scratch, count);
    Container container;
    Open(container, path);
    FolderSet folders;
    FileMap files;
    const double took = BestSeconds(s.repeats, [&] {
      if (ListFolder(container, "/D/", folders, files, true) != FolderRead::kListed)
        Fail("ListFolder");
    });
    if (files.size() != static_cast<size_t>(count) || files.begin()->second == 0) {
      Fail("ListFolder found " + std::to_string(files.size()) + " files");
    }
    if (!CloseContainer(container)) Fail("CloseContainer");
    std::filesystem::remove(path);
    seconds.push_back(took);
    PrintFigure("ListFolder with sizes", std::to_string(count) + " files", took * 1e3, "ms");
  }
  PrintTarget("ListFolder with sizes", std::to_string(counts[1]) + " files, seconds", seconds[1],
              false, 0.5);
  PrintTarget("ListFolder with sizes",
              std::to_string(counts[2]) + " / " + std::to_string(counts[1]) + " files",
              seconds[2] / seconds[1], false, 2.2);
}

// The export workflow over one folder of many small files (what "get C /D DIR" does): every file
// is found, read and written to a new host file, so the time should grow with the count alone.
void FolderExportFigures(const Settings& s, const ScratchFolder& scratch) {
  const std::vector<int> counts =
      s.smoke ? std::vector<int>{500, 1000} : std::vector<int>{10000, 20000};
  const std::string group = "export of a folder of small files";
  std::vector<double> seconds;
  for (int count : counts) {
    const std::string path = ContainerWithSmallFiles(scratch, count);
    Container container;
    Open(container, path);
    const std::string out = scratch.File("out");
    const double took = BestSeconds(s.repeats, [&] {
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
      TransferOutcome outcome = ExportItems(container, {{"/D", true}}, out, TransferCallbacks{});
      if (outcome.failures != 0) Fail("folder export failed");
    });
    const auto exported = std::distance(std::filesystem::directory_iterator(out + "/D"),
                                        std::filesystem::directory_iterator());
    if (exported != count) Fail("folder export wrote " + std::to_string(exported) + " files");
    std::filesystem::remove_all(out);
    if (!CloseContainer(container)) Fail("CloseContainer");
    std::filesystem::remove(path);
    seconds.push_back(took);
    PrintFigure(group, std::to_string(count) + " files", took, "s");
  }
  PrintTarget(group, std::to_string(counts[1]) + " files, seconds", seconds[1], false, 10);
  PrintTarget(group, std::to_string(counts[1]) + " / " + std::to_string(counts[0]) + " files",
              seconds[1] / seconds[0], false, 2.2);
}

void LargeOpenFigures(const Settings& s, const ScratchFolder& scratch) {
  const uint64_t bytes = (s.smoke ? 2ull : 64ull) << 30;
  const std::string group = "open " + std::to_string(bytes >> 30) + " GiB FAT32, 4 KiB clusters";
  const std::string image = scratch.File("large.img");
  if (!MakeFat32Image(image, bytes, 8)) Fail("mkfs.fat for the large volume");
  const std::string path = scratch.File("large.tc");
  if (!MakeSparseContainer(image, path, kPassword, 0)) Fail("large container");
  std::filesystem::remove(image);

  // Each round opens (timed up to the end of the mount; the close is not counted) and then
  // reads one table copy through the same device.
  double open = 1e30, table = 1e30;
  uint32_t count = 0;
  std::vector<uint8_t> buffer(2048 * 512);
  for (int r = 0; r < s.repeats + 1; ++r) {
    Container container;
    const auto start = std::chrono::steady_clock::now();
    Open(container, path);
    const std::chrono::duration<double> opened = std::chrono::steady_clock::now() - start;
    open = std::min(open, opened.count());
    const uint32_t first = FatPartitionOf(container)->fatStart;
    count = FatPartitionOf(container)->sectorsPerFat;
    table =
        std::min(table, BestSeconds(1, [&] {
                   for (uint32_t done = 0; done < count;) {
                     const uint32_t now = std::min<uint32_t>(2048, count - done);
                     if (ReadSectors(container.device.get(), first + done, now, buffer.data()) != 0)
                       Fail("table read");
                     done += now;
                   }
                 }));
    if (!CloseContainer(container)) Fail("CloseContainer");
  }
  std::filesystem::remove(path);
  uint8_t derived[kDerivedKeySize], salt[kSaltSize] = {};
  const double derivation = BestSeconds(s.repeats, [&] {
    Pbkdf2Hmac(reinterpret_cast<const uint8_t*>(kPassword), std::strlen(kPassword), salt, kSaltSize,
               kHashIterations[kRmd160Index], kRmd160Index, derived, kDerivedKeySize);
  });
  PrintFigure(group, "OpenContainer (right password, first trial)", open * 1e3, "ms");
  PrintFigure(group, "one RIPEMD-160 derivation within it", derivation * 1e3, "ms");
  PrintFigure(group, "decrypting one table copy (" + std::to_string(count / 2048) + " MiB)",
              table * 1e3, "ms");
  PrintTarget(group, "open / table decryption", open / table, false, 1.5);
  PrintFigure(group, "(open - derivation) / table decryption", (open - derivation) / table,
              "ratio");
}

std::string SiblingProgram(const std::string& name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

void MemoryFigures(const Settings& s, const ScratchFolder& scratch) {
  const uint64_t fileBytes = s.smoke ? 8 * kMiB : 1024 * kMiB;
  const std::string host = scratch.File("huge.bin");
  if (!WriteRandomFile(host, fileBytes, 1024)) Fail("cannot write " + host);
  const std::string image = scratch.File("huge.img");
  ImageWithFiles(image, std::max(2 * fileBytes + 64 * kMiB, 300 * kMiB) / kMiB * kMiB, 8,
                 {{host, "BIG.BIN"}});
  const std::string path = scratch.File("huge.tc");
  if (!MakeSparseContainer(image, path, kPassword, 0)) Fail("memory container");
  std::filesystem::remove(image);
  const std::string group =
      "peak memory, " + std::to_string(fileBytes / kMiB) + " MiB file, chain 0";
  for (const char* mode : {"export", "import"}) {
    struct rusage usage;
    std::string output;
    const int status = RunProgramWithUsage({SiblingProgram("peak_memory_bench"), mode, path,
                                            kPassword, host, scratch.File("huge.out")},
                                           &usage, &output);
    if (status != 0) Fail(std::string("peak_memory_bench ") + mode + " failed");
    long openKib = 0;
    std::sscanf(output.c_str(), "%ld", &openKib);
    const double peak = usage.ru_maxrss / 1024.0;
    PrintFigure(group, std::string(mode) + ": resident after open", openKib / 1024.0, "MiB");
    PrintTarget(group, std::string(mode) + ": peak resident, MiB", peak, false, 64);
  }
  std::filesystem::remove(path);
  std::filesystem::remove(host);
  std::filesystem::remove(scratch.File("huge.out"));
}

}  // namespace

int main(int argc, char** argv) {
  if (RegisterCrypto() != 0) return 2;
  Settings s{SmokeRun(argc, argv), 0};
  s.repeats = s.smoke ? 1 : 3;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
  }
  ScratchFolder scratch;
  if (only.empty() || only == "transfer") TransferFigures(s, scratch);
  if (only.empty() || only == "list") ListingFigures(s, scratch);
  if (only.empty() || only == "export") FolderExportFigures(s, scratch);
  if (only.empty() || only == "open") LargeOpenFigures(s, scratch);
  if (only.empty() || only == "memory") MemoryFigures(s, scratch);
  return 0;
}
