// Header trials of a container open: a wrong password against every generation, compared with
// the sum of all the derivations it needs spread over the cores; a right VeraCrypt SHA-512
// password, compared with one derivation. --smoke uses PIM 1 (cheap derivations).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "container/container.h"
#include "container/volume_image.h"
#include "volume/cipher_suite.h"
#include "volume/volume_header.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_volume.h"

namespace {

const char kGroup[] = "header trials";

// A small VeraCrypt container (AES, SHA-512) with `pim`, holding a FAT12 image; made the way
// the command line makes one, so the volume mounts.
bool MakeContainer(const std::string& path, int pim) {
  if (RunProgram({"mkfs.fat", "-C", path + ".img", "1024"}) != 0) return false;
  EncryptOptions options;
  options.format = VolumeFormat::kVeraCrypt;
  options.chainId = FindXtsChain("AES");
  options.hash = "sha512";
  options.pim = pim;
  wxString error;
  if (!EncryptImageToContainer(path + ".img", path, "the right password", options, error)) {
    std::fprintf(stderr, "%s\n", error.utf8_str().data());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = SmokeRun(argc, argv);
  const int pim = smoke ? 1 : 0;
  if (RegisterCrypto() != 0 || !RegisterXtsCiphers()) return 2;
  ScratchFolder scratch;
  const std::string path = scratch.File("c.hc");
  if (!MakeContainer(path, pim)) return 1;
  const int cores = std::max(1u, std::thread::hardware_concurrency());

  // Every derivation the trials make, once each: the XTS-era ones per header slot (standard and
  // hidden, and for TrueCrypt also its version 3 hidden place near the end), and the LRW
  // generation's trials as they run.
  const uint8_t salt[64] = {9, 8, 7};
  const char* wrong = "not the password";
  const auto* wrongBytes = reinterpret_cast<const uint8_t*>(wrong);
  uint8_t out[kHeaderKeyMaterialBytes];
  double sum = 0, sha512 = 0;
  for (VolumeFormat format : {VolumeFormat::kTrueCrypt, VolumeFormat::kVeraCrypt}) {
    for (const HeaderKdfInfo& info : kHeaderKdfs) {
      if (!FormatOffersKdf(format, info.kdf)) continue;
      const double t = BestSeconds(1, [&] {
        DeriveXtsHeaderKey(format, info.kdf, pim, wrongBytes, std::strlen(wrong), salt, out);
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
    static_cast<void>(DecryptVolumeHeader(raw.data(), decrypted.data(), wrong, std::strlen(wrong)));
  });
  PrintFigure(kGroup, "LRW generation, all trials", lrw, "s");
  sum += lrw;
  PrintFigure(kGroup, "sum of all derivations", sum, "s");
  PrintFigure(kGroup, "cores", cores, "");

  OpenOptions options;
  options.pim = pim;
  options.readOnly = true;
  const double wrongOpen = BestSeconds(1, [&] {
    Container container;
    static_cast<void>(OpenContainer(container, path, wrong, options));
  });
  PrintFigure(kGroup, "wrong password, every generation", wrongOpen, "s");
  PrintTarget(kGroup, "wrong password / (sum of derivations / cores)",
              wrongOpen / (sum / cores), false, 1.1);

  bool opened = false;
  std::string openError;
  const double rightOpen = BestSeconds(smoke ? 1 : 3, [&] {
    Container container;
    opened = OpenContainer(container, path, "the right password", options);
    if (!opened) openError = container.errorText.ToStdString();
  });
  if (!opened) {
    std::fprintf(stderr, "header_trials_bench: the right password did not open: %s\n",
                 openError.c_str());
    return 1;
  }
  PrintFigure(kGroup, "right VeraCrypt SHA-512 password", rightOpen, "s");
  PrintTarget(kGroup, "right VeraCrypt SHA-512 password / one derivation", rightOpen / sha512,
              false, 1.2);
  return 0;
}
