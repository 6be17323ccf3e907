// SPDX-License-Identifier: GPL-3.0-or-later
// The read path: `cat` of a big file in an AES-XTS container (VeraCrypt, AES alone) through
// vaultlens-cli, with the time of opening the container (an `ls` of the same container) taken
// off, against libgcrypt's XTS-AES decryption of the same number of 512-byte units on one thread;
// and the same cat into a pipe read by cat(1), beside cat(1) of the plain file into such a pipe.
#include <gcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "volume/gcrypt_setup.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
const std::string kGroup = "read path";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "read_path_bench: %s\n", what.c_str());
  std::exit(2);
}

// MB/s of libgcrypt's XTS-AES-256 decryption of `bytes` in 512-byte units (a 1 MiB working set
// passed over again, so that memory speed does not cap it), the best of `rounds`.
double GcryptXtsDecrypt(uint64_t bytes, int rounds) {
  if (!EnsureGcrypt()) Fail("libgcrypt did not start");
  gcry_cipher_hd_t handle;
  if (gcry_cipher_open(&handle, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_XTS, 0) != 0)
    Fail("libgcrypt has no XTS-AES");
  std::vector<uint8_t> key(64);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 37 + 1);
  if (gcry_cipher_setkey(handle, key.data(), key.size()) != 0) Fail("libgcrypt setkey");
  std::vector<uint8_t> data(kMiB, 0x5A);
  const double seconds = BestSeconds(rounds, [&] {
    uint64_t unit = 0;
    for (uint64_t done = 0; done < bytes; done += data.size()) {
      for (size_t at = 0; at < data.size(); at += 512, ++unit) {
        uint8_t tweak[16] = {};
        for (int b = 0; b < 8; ++b) tweak[b] = static_cast<uint8_t>(unit >> (8 * b));
        gcry_cipher_setiv(handle, tweak, sizeof tweak);
        gcry_cipher_decrypt(handle, data.data() + at, 512, nullptr, 0);
      }
    }
  });
  gcry_cipher_close(handle);
  return Throughput(bytes, seconds);
}

// `argv` run with its standard output into a pipe that cat(1) empties into /dev/null. The
// arguments reach the shell as its positional parameters, never as part of the script.
std::vector<std::string> IntoPipe(const std::vector<std::string>& argv) {
  std::vector<std::string> shell = {"sh", "-c", "\"$0\" \"$@\" | cat >/dev/null"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return shell;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = SmokeRun(argc, argv);
  const int rounds = smoke ? 1 : 3;
  const uint64_t bytes = (smoke ? 16 : 256) * kMiB;
  const std::string cli = VL_CLI_PATH;
  ScratchFolder scratch;
  const std::string pw = scratch.File("pw");
  const std::string image = scratch.File("plain.img");
  const std::string container = scratch.File("aes.vc");
  const std::string big = scratch.File("big.bin");
  std::FILE* f = std::fopen(pw.c_str(), "w");
  if (f == nullptr) Fail("cannot write the password file");
  std::fputs("bench password\n", f);
  std::fclose(f);
  // Enough clusters for FAT32 at either size.
  if (!MakeFat32Image(image, bytes + 64 * kMiB, smoke ? 1 : 8)) Fail("mkfs.fat failed");
  if (!WriteRandomFile(big, bytes, 11)) Fail("cannot write " + big);
  if (RunProgram({"mcopy", "-i", image, big, "::/big.bin"}) != 0) Fail("mcopy into the image");
  const std::vector<std::string> open = {"--format", "vc",  "--prf",           "sha512",
                                         "--pim",    "1",   "--password-file", pw};
  std::vector<std::string> encrypt = {cli, "encrypt", "--format", "vc", "--chain", "AES",
                                      "--hash", "sha512", "--pim", "1", "--password-file", pw,
                                      image, container};
  if (RunProgram(encrypt) != 0) Fail("encrypt");
  std::filesystem::remove(image);
  auto command = [&](const std::string& name, std::vector<std::string> rest) {
    std::vector<std::string> argv = {cli, name};
    argv.insert(argv.end(), open.begin(), open.end());
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
  };
  const std::vector<std::string> cat = command("cat", {container, "/big.bin"});
  const std::vector<std::string> ls = command("ls", {container, "/"});
  const std::vector<std::string> catIntoPipe = IntoPipe(cat);
  const std::vector<std::string> plainIntoPipe = IntoPipe({"cat", big});
  const std::vector<double> best = BestSecondsInterleaved(
      rounds, {[&] {
                 if (RunProgram(cat) != 0) Fail("cat");
               },
               [&] {
                 if (RunProgram(ls) != 0) Fail("ls");
               },
               [&] {
                 if (RunProgram(catIntoPipe) != 0) Fail("cat into a pipe");
               },
               [&] {
                 if (RunProgram(plainIntoPipe) != 0) Fail("cat(1) into a pipe");
               }});
  std::filesystem::remove(big);
  // At smoke sizes the reading can vanish in the noise of the open: the open then counts in.
  double reading = best[0] - best[1];
  if (reading <= 0) {
    std::fprintf(stderr, "read_path_bench: cat no slower than the open; its whole time counts\n");
    reading = best[0];
  }
  const double catRate = Throughput(bytes, reading);
  const double gcrypt = GcryptXtsDecrypt(bytes, rounds);
  const std::string size = std::to_string(bytes / kMiB) + " MiB";
  PrintFigure(kGroup, "cat of a " + size + " AES-XTS file, open time excluded", catRate, "MB/s");
  PrintFigure(kGroup, "opening the container (ls)", best[1], "s");
  PrintFigure(kGroup, "cat of it into a pipe, open time excluded",
              Throughput(bytes, std::max(best[2] - best[1], 1e-6)), "MB/s");
  PrintFigure(kGroup, "cat(1) of the plain file into a pipe", Throughput(bytes, best[3]), "MB/s");
  PrintFigure(kGroup, "libgcrypt XTS-AES decrypt, one thread", gcrypt, "MB/s");
  PrintTarget(kGroup, "cat of an AES-XTS file / libgcrypt's XTS decrypt", catRate / gcrypt, true,
              0.8);
  return 0;
}
