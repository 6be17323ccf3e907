// SPDX-License-Identifier: GPL-3.0-or-later
// Header trials of a container open, without a PRF or format hint: a wrong password against
// every generation, compared with the sum of all the derivations it needs spread over the usable
// CPUs; a right VeraCrypt SHA-512 password, compared with one derivation; a right SHA-256
// password at PIM 1234; and how soon the command line ends on SIGTERM during an Argon2id trial.
// The peak memory of the opens is that of the command line run on them (no terminal), each in
// a process of its own. --smoke uses PIM 1 for the default-cost container and leaves out the
// PIM 1234 one.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "container/container.h"
#include "container/volume_image.h"
#include "platform/usable_cpus.h"
#include "volume/cipher_suite.h"
#include "volume/volume_header.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_volume.h"

namespace {

const char kGroup[] = "header trials";
const char kRight[] = "the right password";
const char kWrong[] = "not the password";

// A small VeraCrypt container (AES) with `hash` and `pim`, holding a FAT12 image; made the way
// the command line makes one, so the volume mounts.
bool MakeContainer(const std::string& path, const char* hash, int pim) {
  if (RunProgram({"mkfs.fat", "-C", path + ".img", "1024"}) != 0) return false;
  EncryptOptions options;
  options.format = VolumeFormat::kVeraCrypt;
  options.chainId = FindXtsChain("AES");
  options.hash = hash;
  options.pim = pim;
  wxString error;
  if (!EncryptImageToContainer(path + ".img", path, kRight, options, error)) {
    std::fprintf(stderr, "%s\n", error.utf8_str().data());
    return false;
  }
  return true;
}

bool WriteText(const std::string& path, const char* text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// `vaultlens-cli info` on a container: seconds until it ended, its exit status and peak memory.
struct CliRun {
  double seconds = 0;
  int status = -1;
  double peakMiB = 0;
  std::string errors;  // what it wrote to standard error
};

// Runs the command line with standard input from /dev/null and standard error into a file; with
// `termAfter` > 0 sends SIGTERM that many seconds after the start and times the exit from then.
CliRun RunCli(const std::vector<std::string>& arguments, const std::string& errorsPath,
              double termAfter = 0) {
  CliRun run;
  std::vector<std::string> args{VL_CLI_PATH};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  auto from = start;
  if (termAfter > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(termAfter));
    from = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakMiB = usage.ru_maxrss / 1024.0;
  std::ifstream errors(errorsPath);
  std::stringstream text;
  text << errors.rdbuf();
  run.errors = text.str();
  return run;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = SmokeRun(argc, argv);
  const int pim = smoke ? 1 : 0;
  if (RegisterCrypto() != 0 || !RegisterXtsCiphers()) return 2;
  ScratchFolder scratch;
  const std::string path = scratch.File("c.hc");
  const std::string errors = scratch.File("errors.txt");
  const std::string rightFile = scratch.File("right.txt"), wrongFile = scratch.File("wrong.txt");
  if (!MakeContainer(path, "sha512", pim) || !WriteText(rightFile, kRight) ||
      !WriteText(wrongFile, kWrong))
    return 1;
  const int cpus = UsableCpus();

  // Every derivation the trials make, once each: the XTS-era ones per header slot (standard and
  // hidden, and for TrueCrypt also its version 3 hidden place near the end), and the LRW
  // generation's trials as they run.
  const uint8_t salt[64] = {9, 8, 7};
  const auto* wrongBytes = reinterpret_cast<const uint8_t*>(kWrong);
  uint8_t out[kHeaderKeyMaterialBytes];
  double sum = 0, sha512 = 0;
  for (VolumeFormat format : {VolumeFormat::kTrueCrypt, VolumeFormat::kVeraCrypt}) {
    for (const HeaderKdfInfo& info : kHeaderKdfs) {
      if (!FormatOffersKdf(format, info.kdf)) continue;
      const double t = BestSeconds(1, [&] {
        DeriveXtsHeaderKey(format, info.kdf, pim, wrongBytes, std::strlen(kWrong), salt, out);
      });
      PrintFigure(kGroup,
                  std::string(VolumeFormatTitle(format)) + " " + info.name + " derivation", t,
                  "s");
      sum += (format == VolumeFormat::kTrueCrypt ? 3 : 2) * t;
      if (format == VolumeFormat::kVeraCrypt && info.kdf == HeaderKdf::kSha512) sha512 = t;
    }
  }
  std::vector<uint8_t> raw(1024, 0x5A), decrypted(448);
  const double lrw = BestSeconds(1, [&] {
    static_cast<void>(DecryptVolumeHeader(raw.data(), decrypted.data(), kWrong, std::strlen(kWrong)));
  });
  PrintFigure(kGroup, "LRW generation, all trials", lrw, "s");
  sum += lrw;
  PrintFigure(kGroup, "sum of all derivations", sum, "s");
  PrintFigure(kGroup, "usable CPUs", cpus, "");

  OpenOptions options;
  options.pim = pim;
  options.readOnly = true;
  const double wrongOpen = BestSeconds(1, [&] {
    Container container;
    static_cast<void>(OpenContainer(container, path, kWrong, options));
  });
  PrintFigure(kGroup, "wrong password, every generation", wrongOpen, "s");
  PrintTarget(kGroup, "wrong password / (sum of derivations / usable CPUs)",
              wrongOpen / (sum / cpus), false, 1.2,
              cpus >= 8 ? "" : "(the limit holds from 8 CPUs)");
  const std::vector<std::string> pimArgs =
      pim > 0 ? std::vector<std::string>{"--pim", std::to_string(pim)} : std::vector<std::string>{};
  auto info = [&](const std::string& container, const std::string& passwordFile,
                  std::vector<std::string> extra) {
    std::vector<std::string> args{"info", container, "--password-file", passwordFile};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const CliRun wrongCli = RunCli(info(path, wrongFile, pimArgs), errors);
  PrintFigure(kGroup, "wrong password, command line", wrongCli.seconds, "s");
  PrintTarget(kGroup, "wrong password, peak memory (MiB)", wrongCli.peakMiB, false, 450);

  bool opened = false;
  std::string openError;
  const double rightOpen = BestSeconds(smoke ? 1 : 3, [&] {
    Container container;
    opened = OpenContainer(container, path, kRight, options);
    if (!opened) openError = container.errorText.ToStdString();
  });
  if (!opened) {
    std::fprintf(stderr, "header_trials_bench: the right password did not open: %s\n",
                 openError.c_str());
    return 1;
  }
  PrintFigure(kGroup, "right VeraCrypt SHA-512 password", rightOpen, "s");
  PrintTarget(kGroup, "right VeraCrypt SHA-512 password / one derivation", rightOpen / sha512,
              false, 1.3);
  const CliRun rightCli = RunCli(info(path, rightFile, pimArgs), errors);
  if (rightCli.status != 0) {
    std::fprintf(stderr, "header_trials_bench: info failed: %s\n", rightCli.errors.c_str());
    return 1;
  }
  PrintFigure(kGroup, "right SHA-512 password, command line", rightCli.seconds, "s");
  PrintTarget(kGroup, "right SHA-512 password, peak memory (MiB)", rightCli.peakMiB, false, 64);

  if (!smoke) {
    const std::string high = scratch.File("pim1234.hc");
    if (!MakeContainer(high, "sha256", 1234)) return 1;
    const CliRun highCli = RunCli(info(high, rightFile, {"--pim", "1234"}), errors);
    if (highCli.status != 0) {
      std::fprintf(stderr, "header_trials_bench: PIM 1234 did not open: %s\n",
                   highCli.errors.c_str());
      return 1;
    }
    PrintTarget(kGroup, "right SHA-256 password, PIM 1234 (s)", highCli.seconds, false, 10);
  }

  // An Argon2id trial at PIM 1234 (1 GiB, 1,216 passes, half an hour), asked for, ended by
  // SIGTERM once it is well under way.
  const CliRun termed =
      RunCli(info(path, wrongFile, {"--prf", "argon2id", "--pim", "1234"}), errors, 1.5);
  PrintTarget(kGroup, "SIGTERM during an Argon2id trial, exit (s)", termed.seconds, false, 0.5);
  PrintFigure(kGroup, "SIGTERM during an Argon2id trial, peak memory", termed.peakMiB, "MiB");
  const int interrupted = Count(termed.errors, "Interrupted.");
  PrintFigure(kGroup, "\"Interrupted.\" printed", interrupted, "times");
  if (termed.status != 128 + SIGTERM || interrupted != 1) {
    std::fprintf(stderr, "header_trials_bench: SIGTERM gave status %d and: %s\n", termed.status,
                 termed.errors.c_str());
    return 1;
  }
  return 0;
}
